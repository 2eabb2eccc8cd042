#!/usr/bin/python3
"""A minimal StatusNotifierWatcher for the tray test: owns the watcher's name on the session bus,
accepts item registrations and appends "registered <bus name>" and "gone <bus name>" lines to the
file given as its argument. It hosts nothing; the test plays the tray host over D-Bus."""
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""

log_path = sys.argv[1]
items = {}


def log(line):
    with open(log_path, "a") as log_file:
        log_file.write(line + "\n")


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        name = service if not service.startswith("/") else sender
        if name not in items:
            items[name] = Gio.bus_watch_name_on_connection(
                connection, name, Gio.BusNameWatcherFlags.NONE, None, lambda c, n: vanished(n))
            log("registered " + name)
    invocation.return_value(None)


def vanished(name):
    if name in items:
        Gio.bus_unwatch_name(items.pop(name))
        log("gone " + name)


def on_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [n + "/StatusNotifierItem" for n in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_property, None)


def on_name(connection, name):
    log("ready")


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, None)
GLib.MainLoop().run()
