"""A small GTK window that offers one file for dragging, as a file manager would, or a piece of
text, as an editor would.

Usage: drag_source.py PATH, or drag_source.py --text TEXT. Prints "ready" once it is shown,
"failed ..." when a drag found no taker, and "ended" when a drag is over; its window is titled
"drag source".
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

text = sys.argv[2] if sys.argv[1] == "--text" else None
uri = None if text is not None else GLib.filename_to_uri(sys.argv[1], None)
window = Gtk.Window(title="drag source")
window.set_default_size(200, 200)
window.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
if text is not None:
    box.drag_source_add_text_targets()
    box.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_text(text, -1))
else:
    box.drag_source_add_uri_targets()
    box.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris([uri]))
# Tells the test how the drag ended: "failed" when no drop target took it.
box.connect("drag-failed", lambda w, ctx, result: print("failed", result, flush=True) or False)
box.connect("drag-end", lambda w, ctx: print("ended", flush=True))
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *a: print("ready", flush=True))
window.show_all()
Gtk.main()
