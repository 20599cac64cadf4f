#!/usr/bin/python3
"""A desktop notification service for the end-to-end tests, on the session bus that
DBUS_SESSION_BUS_ADDRESS names. It owns org.freedesktop.Notifications and writes one
line per call to standard output, in the order the bus delivered them:
"Notify <summary>" or "CloseNotification <id>". "ready" comes first, once it owns
the name.

  notify_service.py record   answers Notify with 1, 2, 3 ...
  notify_service.py hang     never answers Notify (a hung service): the caller waits
                             for its own time-out
"""
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/>
      <arg type="s"/><arg type="as"/><arg type="a{sv}"/><arg type="i"/>
      <arg type="u" direction="out"/></method>
    <method name="CloseNotification"><arg type="u"/></method>
  </interface></node>"""


def main() -> None:
    mode = sys.argv[1] if len(sys.argv) > 1 else "record"
    held = []  # unanswered calls of the hung mode, kept so that none is answered
    state = {"next": 0}

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            print(f"Notify {parameters.unpack()[3]}", flush=True)
            if mode == "hang":
                held.append(invocation)
                return
            state["next"] += 1
            invocation.return_value(GLib.Variant("(u)", (state["next"],)))
        else:
            print(f"CloseNotification {parameters.unpack()[0]}", flush=True)
            invocation.return_value(None)

    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0],
                               on_call, None, None)
    loop = GLib.MainLoop()

    def on_acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE, on_acquired, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
