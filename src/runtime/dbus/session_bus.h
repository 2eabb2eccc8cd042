// The session bus for the runtime's D-Bus clients.
#pragma once

#include <gio/gio.h>

namespace hollet::runtime::dbus {

// A private connection per call: the shared one would end the process when the bus goes.
GDBusConnection* connect_session_bus(GError** error);

}  // namespace hollet::runtime::dbus
