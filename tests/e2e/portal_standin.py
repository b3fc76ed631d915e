"""A stand-in for the XDG desktop portal's Settings and OpenURI interfaces on a private session
bus.

Answers org.freedesktop.portal.Settings Read/ReadOne for the org.freedesktop.appearance keys
"color-scheme" and "contrast", and emits SettingChanged when told to over its standard input:
lines such as "color-scheme 1" or "contrast 1". Prints "ready" once it owns its name.

Each org.freedesktop.portal.OpenURI call prints "open-uri PARENT URI" (opening nothing) and
answers with a request handle, as the portal does before it asks the person which application
to use.

With "silent" as third argument it owns the name but never answers a read: a hung portal.
"""

import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenURI"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
NAMESPACE = "org.freedesktop.appearance"
values = {"color-scheme": int(sys.argv[1]) if len(sys.argv) > 1 else 0,
          "contrast": int(sys.argv[2]) if len(sys.argv) > 2 else 0}
silent = len(sys.argv) > 3 and sys.argv[3] == "silent"
unanswered = []  # a read never answered is held, so that no reply goes out for it
connection = None


def on_call(conn, sender, path, interface, method, params, invocation):
    if interface == "org.freedesktop.portal.OpenURI":
        parent, uri, options = params.unpack()
        print("open-uri", parent, uri, flush=True)
        handle = "/org/freedesktop/portal/desktop/request/" + sender[1:].replace(".", "_") + "/standin"
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        return
    if silent:
        unanswered.append(invocation)
        return
    if method == "ReadAll":
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({NAMESPACE: {
            k: GLib.Variant("u", v) for k, v in values.items()}},)))
        return
    namespace, key = params.unpack()
    if namespace != NAMESPACE or key not in values:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        return
    value = GLib.Variant("u", values[key])
    if method == "Read":  # the older form wraps the value once more
        value = GLib.Variant("v", value)
    invocation.return_value(GLib.Variant("(v)", (value,)))


def on_property(conn, sender, path, interface, name):
    return GLib.Variant("u", 2 if interface == "org.freedesktop.portal.Settings" else 4)


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    key, _, value = line.strip().partition(" ")
    values[key] = int(value)
    connection.emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                           "SettingChanged", GLib.Variant("(ssv)", (NAMESPACE, key, GLib.Variant("u", int(value)))))
    connection.flush_sync(None)
    print("changed", flush=True)
    return True


def on_bus(conn, name):
    global connection
    connection = conn
    for info in Gio.DBusNodeInfo.new_for_xml(XML).interfaces:
        conn.register_object("/org/freedesktop/portal/desktop", info, on_call, on_property, None)


def on_name(conn, name):
    print("ready", flush=True)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, lambda *a: loop.quit())
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
loop.run()
