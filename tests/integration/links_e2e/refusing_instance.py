"""Owns the program's single-instance name on the session bus and answers every
"ExecuteCallback" with an error, as a running instance that cannot take a launch would.
The program itself never answers with an error, so this stand-in plays that peer.
Prints "ready" once the name is owned."""
import sys
from pathlib import Path

from gi.repository import Gio, GLib

# Started as a plain child of the test, without the harness on its module path.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "harness"))
import harness  # noqa: E402


def on_call(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_dbus_error("org.pelorin.Test.Refused", "no launch taken")


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(harness.SINGLE_INSTANCE_INTERFACE)
    connection.register_object(harness.SINGLE_INSTANCE_PATH, node.interfaces[0], on_call, None, None)
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "RequestName",
                                 GLib.Variant("(su)", (harness.SINGLE_INSTANCE_BUS_NAME, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("the name is taken")
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
