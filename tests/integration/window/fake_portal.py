#!/usr/bin/python3
"""Plays the desktop portal for the theme query (no portal runs headless): owns
org.freedesktop.portal.Desktop on the session bus and serves
org.freedesktop.portal.Settings.Read on /org/freedesktop/portal/desktop.

usage: fake_portal.py MODE
  dark    Read("org.freedesktop.appearance", "color-scheme") answers <<uint32 1>>
  light   ... answers <<uint32 0>>
  silent  never answers any call
Prints "ready" once the name is owned; every call is printed as "call NAMESPACE KEY"."""
import sys

from gi.repository import Gio, GLib

MODE = sys.argv[1]
XML = """<node><interface name="org.freedesktop.portal.Settings">
<method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="v" direction="out"/></method></interface></node>"""
held = []  # the silent portal keeps every invocation, unanswered


def on_call(connection, sender, path, interface, method, params, invocation):
    namespace, key = params.unpack()
    print("call", namespace, key, flush=True)
    if MODE == "silent":
        held.append(invocation)
        return
    if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        return
    value = GLib.Variant("v", GLib.Variant("u", 1 if MODE == "dark" else 0))
    invocation.return_value(GLib.Variant.new_tuple(value))


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object("/org/freedesktop/portal/desktop", info, on_call, None, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *_: print("ready", flush=True), lambda *_: loop.quit())
loop.run()
