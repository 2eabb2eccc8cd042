#!/usr/bin/python3
"""A stand-in for the desktop portal's Background interface on a private session bus.

Usage: fake_background_portal.py ANSWER_FILE LOG_FILE

Like the real portal it writes or removes $HOST_XDG_CONFIG_HOME/autostart/$FLATPAK_ID.desktop
and answers through org.freedesktop.portal.Request.Response on the request object. How it
answers is read from ANSWER_FILE at each request: "grant", "refuse" (the user said no),
"cancel" (the dialog was dismissed) or "silent" (never answers). Every request and every
Close is appended to LOG_FILE as one JSON line. Prints "ready" once it owns the name.
"""
import json
import os
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
REQUEST_INTERFACE = "org.freedesktop.portal.Request"

BACKGROUND_XML = """
<node>
  <interface name="org.freedesktop.portal.Background">
    <method name="RequestBackground">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

REQUEST_XML = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response">
      <arg type="u" name="response"/>
      <arg type="a{sv}" name="results"/>
    </signal>
  </interface>
</node>"""

answer_file, log_file = sys.argv[1], sys.argv[2]
background_info = Gio.DBusNodeInfo.new_for_xml(BACKGROUND_XML).interfaces[0]
request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]
open_requests = {}  # handle -> registration id


def log(record):
    with open(log_file, "a", encoding="utf-8") as out:
        out.write(json.dumps(record) + "\n")


def entry_path():
    return os.path.join(os.environ["HOST_XDG_CONFIG_HOME"], "autostart", os.environ["FLATPAK_ID"] + ".desktop")


def write_entry(autostart, commandline):
    path = entry_path()
    if not autostart:
        if os.path.exists(path):
            os.remove(path)
        return
    app_id = os.environ["FLATPAK_ID"]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    command = " ".join(["flatpak", "run", "--command=" + commandline[0], app_id] + commandline[1:])
    with open(path, "w", encoding="utf-8") as out:
        out.write(f"[Desktop Entry]\nType=Application\nName={app_id}\nExec={command}\nX-Flatpak={app_id}\n")


def on_request_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Close":
        log({"closed": path})
        connection.unregister_object(open_requests.pop(path))
    invocation.return_value(None)


def respond(connection, sender, handle, response, results):
    connection.emit_signal(sender, handle, REQUEST_INTERFACE, "Response",
                           GLib.Variant("(ua{sv})", (response, results)))
    connection.unregister_object(open_requests.pop(handle))


def on_background_call(connection, sender, path, interface, method, parameters, invocation):
    parent_window, options = parameters.unpack()
    sender_part = sender[1:].replace(".", "_")
    handle = f"{OBJECT_PATH}/request/{sender_part}/{options['handle_token']}"
    with open(answer_file, encoding="utf-8") as answer_in:
        answer = answer_in.read().strip()
    log({"handle": handle, "answer": answer, "parent_window": parent_window, "reason": options.get("reason"),
         "autostart": options.get("autostart"), "commandline": options.get("commandline")})
    open_requests[handle] = connection.register_object(handle, request_info, on_request_call, None, None)
    autostart = bool(options.get("autostart"))
    # The answer goes out before the method's reply: a client that subscribes only after the
    # call returns misses it.
    if answer == "grant":
        write_entry(autostart, options.get("commandline") or [])
        respond(connection, sender, handle, 0,
                {"background": GLib.Variant("b", True), "autostart": GLib.Variant("b", autostart)})
    elif answer == "refuse":
        respond(connection, sender, handle, 0,
                {"background": GLib.Variant("b", False), "autostart": GLib.Variant("b", False)})
    elif answer == "cancel":
        respond(connection, sender, handle, 1, {})
    invocation.return_value(GLib.Variant("(o)", (handle,)))


def on_get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 2)


def on_bus_acquired(connection, name):
    connection.register_object(OBJECT_PATH, background_info, on_background_call, on_get_property, None)


def on_name_acquired(connection, name):
    print("ready", flush=True)


def on_name_lost(connection, name):
    sys.exit(f"could not own {name}")


Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE,
                 on_bus_acquired, on_name_acquired, on_name_lost)
GLib.MainLoop().run()
