"""Owns the program's single-instance name on the session bus and answers every
"ExecuteCallback" with an error, as a running instance that cannot take a launch would.
The program itself never answers with an error, so this stand-in plays that peer.
Prints "ready" once the name is owned."""
import sys

from gi.repository import Gio, GLib

BUS_NAME = "app.pelorin.desktop.SingleInstance"
OBJECT_PATH = "/app/pelorin/desktop/SingleInstance"
INTERFACE = """
<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg type="as" name="argv" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
  </interface>
</node>
"""


def on_call(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_dbus_error("org.pelorin.Test.Refused", "no launch taken")


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object(OBJECT_PATH, node.interfaces[0], on_call, None, None)
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "RequestName",
                                 GLib.Variant("(su)", (BUS_NAME, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("the name is taken")
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
