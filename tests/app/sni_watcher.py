#!/usr/bin/python3
"""A small StatusNotifierWatcher and host for the tray test, on the session bus.

`sni_watcher.py watcher LOG` owns the watcher's name, accepts item and host registrations and
appends lines to LOG: "ready", "registered <item>", "gone <item>", "host on", "host off" and
"asked host" whenever someone reads IsStatusNotifierHostRegistered. Like the real watchers it
answers a registration at once, host or not, and tells of hosts coming and going by its signals.

`sni_watcher.py host` is a tray host as far as the watcher can tell: it owns a host name and
registers it, then waits until it is ended. The test plays the host's part towards the item
itself over D-Bus (properties, menu, events)."""
import os
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""


def run_watcher(log_path):
    items = {}
    hosts = {}

    def log(line):
        with open(log_path, "a") as log_file:
            log_file.write(line + "\n")

    def hosts_changed(connection, signal):
        connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER, signal, None)
        changed = {"IsStatusNotifierHostRegistered": GLib.Variant("b", bool(hosts))}
        connection.emit_signal(None, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                               "PropertiesChanged", GLib.Variant("(sa{sv}as)", (WATCHER, changed, [])))
        log("host on" if hosts else "host off")

    def watch(connection, table, name, on_gone):
        table[name] = Gio.bus_watch_name_on_connection(
            connection, name, Gio.BusNameWatcherFlags.NONE, None, lambda c, n: on_gone(c, n))

    def item_gone(connection, name):
        if name in items:
            Gio.bus_unwatch_name(items.pop(name))
            log("gone " + name)

    def host_gone(connection, name):
        if name in hosts:
            Gio.bus_unwatch_name(hosts.pop(name))
            hosts_changed(connection, "StatusNotifierHostUnregistered")

    def on_call(connection, sender, path, interface, method, params, invocation):
        service = params.unpack()[0]
        name = service if not service.startswith("/") else sender
        invocation.return_value(None)
        if method == "RegisterStatusNotifierItem" and name not in items:
            watch(connection, items, name, item_gone)
            log("registered " + name)
        elif method == "RegisterStatusNotifierHost" and name not in hosts:
            watch(connection, hosts, name, host_gone)
            hosts_changed(connection, "StatusNotifierHostRegistered")

    def on_property(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [n + "/StatusNotifierItem" for n in items])
        if name == "IsStatusNotifierHostRegistered":
            log("asked host")
            return GLib.Variant("b", bool(hosts))
        return GLib.Variant("i", 0)

    def on_bus(connection, name):
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        connection.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_property, None)

    Gio.bus_own_name(Gio.BusType.SESSION, WATCHER, Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda c, n: log("ready"), None)


def run_host():
    def on_name(connection, name):
        connection.call(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisterStatusNotifierHost",
                        GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, -1, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierHost-%d" % os.getpid(),
                     Gio.BusNameOwnerFlags.NONE, None, on_name, None)


if sys.argv[1] == "watcher":
    run_watcher(sys.argv[2])
else:
    run_host()
GLib.MainLoop().run()
