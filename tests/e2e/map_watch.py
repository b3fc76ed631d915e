"""Watches the X server for new top-level windows and reports, in the server's own order of
events, the theme variant a window has when it is mapped and every later change of it.

Prints "ready" once it listens, then one JSON object a line:
  {"event": "map", "window": id, "class": "...", "variant": "dark" | null}
  {"event": "variant", "window": id, "variant": "dark" | null}
The X server delivers a window's property changes and its MapNotify in the order they happened,
so a "variant" line after a window's "map" line means the window was shown with another theme
first. Ends when its standard input closes.
"""

import json
import select
import sys

from Xlib import X, display, error

dpy = display.Display()
root = dpy.screen().root
VARIANT = dpy.intern_atom("_GTK_THEME_VARIANT")
UTF8 = dpy.intern_atom("UTF8_STRING")
root.change_attributes(event_mask=X.SubstructureNotifyMask)
dpy.sync()
print("ready", flush=True)

watched = set()
mapped = set()


def variant(window):
    try:
        prop = window.get_full_property(VARIANT, X.AnyPropertyType)
    except Exception:
        return None
    if prop is None:
        return None
    value = prop.value
    return value.decode() if isinstance(value, bytes) else str(value)


def wm_class(window):
    try:
        names = window.get_wm_class()
    except Exception:
        return None
    return names[1] if names else None


def emit(**fields):
    print(json.dumps(fields), flush=True)


def watch():
    while True:
        while dpy.pending_events():
            event = dpy.next_event()
            if event.type == X.CreateNotify and event.parent == root and not event.override:
                window = event.window
                try:
                    window.change_attributes(event_mask=X.StructureNotifyMask | X.PropertyChangeMask)
                    state = window.get_attributes().map_state
                except Exception:
                    continue  # gone already
                watched.add(window.id)
                if state != X.IsUnmapped:
                    # Mapped before the watch took hold (this script was slow): what it has now.
                    mapped.add(window.id)
                    emit(event="map", window=window.id, **{"class": wm_class(window)}, variant=variant(window))
            elif event.type == X.MapNotify and event.window.id in watched and event.window.id not in mapped:
                mapped.add(event.window.id)
                emit(event="map", window=event.window.id, **{"class": wm_class(event.window)},
                     variant=variant(event.window))
            elif event.type == X.DestroyNotify:
                # Window ids are handed out again once their client is gone.
                watched.discard(event.window.id)
                mapped.discard(event.window.id)
            elif event.type == X.PropertyNotify and event.atom == VARIANT and event.window.id in mapped:
                emit(event="variant", window=event.window.id, variant=variant(event.window))
        readable, _, _ = select.select([dpy.fileno(), sys.stdin], [], [], 1.0)
        if sys.stdin in readable and not sys.stdin.readline():
            break


try:
    watch()
except error.ConnectionClosedError:
    pass  # the X server ended first
