#!/usr/bin/python3
"""Plays a desktop panel against one process's tray item: finds the process's
connection on the session bus, waits for its status-notifier item, reads the item's
properties and its exported menu (com.canonical.dbusmenu GetLayout) and clicks the
entry with the given label (Event(id, "clicked", <int32 0>, 0)).

usage: panel.py PID ITEM_PATH [LABEL | #ID]
("#" and a number clicks that item id as it stands, whether the menu has it or not.)
Prints one JSON line with the item's properties, its menu entries and how deep its
submenus nest, and exits 0 once
the click is sent; 1 when the item does not appear within 150 s."""
import json
import sys
import time

from gi.repository import Gio, GLib

pid = int(sys.argv[1])
item_path = sys.argv[2]
label = sys.argv[3] if len(sys.argv) > 3 else None
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, args, reply=None):
    return bus.call_sync(name, path, interface, method, args,
                         GLib.VariantType(reply) if reply else None, 0, 5000, None).unpack()


def connection_of(process):
    names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "ListNames", None)[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                         GLib.Variant("(s)", (name,)))[0]
        except GLib.Error:
            continue
        if owner == process:
            yield name


def item_property(name, prop):
    return call(name, item_path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)), "(v)")[0]


deadline = time.monotonic() + 150
found = None
while found is None and time.monotonic() < deadline:
    for name in connection_of(pid):
        try:
            item_property(name, "Menu")
            found = name
            break
        except GLib.Error:
            pass
    if found is None:
        time.sleep(0.2)
if found is None:
    sys.exit(f"no tray item {item_path} of process {pid}")

menu = item_property(found, "Menu")
_, layout = call(found, menu, "com.canonical.dbusmenu", "GetLayout",
                 GLib.Variant("(iias)", (0, -1, [])))
entries = [(ident, props) for ident, props, _ in layout[2]]


def submenu_depth(node):
    """How many submenus one inside another the deepest entry below the node sits in."""
    return max((submenu_depth(child) + (1 if child[2] else 0) for child in node[2]), default=0)


def optional_property(prop):
    try:
        return item_property(found, prop)
    except GLib.Error:
        return None


print(json.dumps({
    "menu": menu,
    "icon_name": item_property(found, "IconName"),
    "icon_theme_path": item_property(found, "IconThemePath"),
    "status": item_property(found, "Status"),
    "label": optional_property("XAyatanaLabel"),
    "submenu_depth": submenu_depth(layout),
    "entries": [{k: props.get(k) for k in ("label", "enabled", "visible", "type",
                                           "toggle-type", "toggle-state", "shortcut",
                                           "icon-name", "children-display")}
                for _, props in entries],
}), flush=True)
if label is not None:
    if label.startswith("#"):
        wanted = [int(label[1:])]
    else:
        wanted = [ident for ident, props in entries if props.get("label") == label]
    if not wanted:
        sys.exit(f"no menu entry {label!r}")
    # Sent without waiting for the reply, as a panel does: "quit" may end the item's
    # process before its reply leaves.
    bus.call(found, menu, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (wanted[0], "clicked", GLib.Variant("i", 0), 0)),
             None, 0, 5000, None, None)
    bus.flush_sync(None)
