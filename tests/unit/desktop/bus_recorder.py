#!/usr/bin/python3
"""Plays the file manager (org.freedesktop.FileManager1) and the desktop portal's
OpenURI (org.freedesktop.portal.Desktop) on the session bus and records every call,
so a test can see the exact method, signature and arguments. Used where the exact call
must be seen; a real file manager (thunar --daemon) covers what a user sees.

  bus_recorder.py --log FILE [--file-manager ok|error|silent|absent]
                  [--portal ok|error|silent|absent] [--times]

Appends one JSON object per call to FILE: destination, path, interface, method,
signature, args, and for each passed file descriptor the file it refers to ("fds");
with --times also when the call arrived ("at", the system's monotonic clock in
seconds).
Prints "ready" once its names are owned. A "silent" service records its calls and
never answers them, as a hung desktop service does. Calls are checked against the published
interfaces: one with another signature is refused by GDBus and not recorded.
"""
import argparse
import json
import os
import sys
import time

from gi.repository import Gio, GLib

FILE_MANAGER = ("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", """
<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>""")

PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", """
<node><interface name="org.freedesktop.portal.OpenURI">
  <method name="OpenURI"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="OpenFile"><arg type="s" direction="in"/><arg type="h" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="OpenDirectory"><arg type="s" direction="in"/><arg type="h" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>""")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--file-manager", choices=["ok", "error", "silent", "absent"],
                        default="ok")
    parser.add_argument("--portal", choices=["ok", "error", "silent", "absent"],
                        default="ok")
    parser.add_argument("--times", action="store_true")
    args = parser.parse_args()

    log = open(args.log, "a", encoding="utf-8")
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    unanswered = []  # the calls a silent service holds, answered never

    def serve(service, mode):
        name, path, xml = service
        interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]

        def on_call(connection, sender, object_path, interface_name, method, params,
                    invocation):
            message = invocation.get_message()
            fds = []
            fd_list = message.get_unix_fd_list()
            if fd_list is not None:
                for i in range(fd_list.get_length()):
                    fd = fd_list.get(i)
                    fds.append(os.readlink(f"/proc/self/fd/{fd}"))
                    os.close(fd)
            entry = {"destination": message.get_destination(), "path": object_path,
                     "interface": interface_name, "method": method,
                     "signature": params.get_type_string(), "args": params.unpack(),
                     "fds": fds}
            if args.times:
                entry["at"] = time.monotonic()
            log.write(json.dumps(entry) + "\n")
            log.flush()
            if mode == "silent":
                unanswered.append(invocation)
            elif mode == "error":
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed",
                                             "told to fail")
            elif interface_name == "org.freedesktop.portal.OpenURI":
                invocation.return_value(GLib.Variant(
                    "(o)", ("/org/freedesktop/portal/desktop/request/1_1/recorder",)))
            else:
                invocation.return_value(None)

        bus.register_object(path, interface, on_call, None, None)
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "RequestName",
                              GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                              Gio.DBusCallFlags.NONE, -1, None)
        if reply.unpack()[0] != 1:
            sys.exit(f"bus_recorder.py: {name} is taken")

    if args.file_manager != "absent":
        serve(FILE_MANAGER, args.file_manager)
    if args.portal != "absent":
        serve(PORTAL, args.portal)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
