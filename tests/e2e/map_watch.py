"""Watches the X server for new top-level windows and reports, in the server's own order of
events, the theme variant a window has when it is shown (its window manager frame mapped) and
every later change of it.

Prints "ready" once it listens, then one JSON object a line:
  {"event": "map", "window": id, "class": "...", "variant": "dark" | null}
  {"event": "variant", "window": id, "variant": "dark" | null}   (only when it differs)
The X server delivers a window's property changes and the map of its frame in the order they
happened, so a "variant" line after a window's "map" line means the window was shown with
another theme first. Runs until it is ended, or the X server is.
"""

import json

from Xlib import X, display, error

dpy = display.Display()
root = dpy.screen().root
VARIANT = dpy.intern_atom("_GTK_THEME_VARIANT")
UTF8 = dpy.intern_atom("UTF8_STRING")
root.change_attributes(event_mask=X.SubstructureNotifyMask)
dpy.sync()
print("ready", flush=True)

clients = {}  # id -> window: top-level windows of programs, watched for property changes
frames = {}  # the window manager's frame -> the client window inside it
shown = {}  # clients whose frame (or themselves, without one) has been mapped -> their variant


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


def show(client):
    if client.id in shown:
        return
    shown[client.id] = variant(client)
    emit(event="map", window=client.id, **{"class": wm_class(client)}, variant=shown[client.id])


def watch():
    # Everything but the clients' own property changes comes from the root window, whose
    # events are selected before any program starts: nothing of a window's showing is missed.
    while True:
        event = dpy.next_event()  # blocks until the server sends one
        if event.type == X.CreateNotify and event.parent == root and not event.override:
            try:
                event.window.change_attributes(event_mask=X.PropertyChangeMask)
            except Exception:
                continue  # gone already
            clients[event.window.id] = event.window
            shown.pop(event.window.id, None)  # an id is handed out again once its window is gone
        elif event.type == X.ReparentNotify and event.window.id in clients:
            frames[event.parent.id] = clients[event.window.id]
        elif event.type == X.MapNotify and event.window.id in frames:
            show(frames[event.window.id])
        elif event.type == X.MapNotify and event.window.id in clients:
            if event.event == root:  # a client mapped on the root, without a frame
                show(clients[event.window.id])
        elif event.type == X.DestroyNotify:
            frames.pop(event.window.id, None)
        elif event.type == X.PropertyNotify and event.atom == VARIANT and event.window.id in shown:
            now = variant(event.window)
            if now != shown[event.window.id]:  # GTK writes the same value again at times
                shown[event.window.id] = now
                emit(event="variant", window=event.window.id, variant=now)


try:
    watch()
except error.ConnectionClosedError:
    pass  # the X server ended first
