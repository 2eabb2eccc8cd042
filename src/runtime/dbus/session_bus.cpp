/*
 * Looks up the session bus address and connects to it as a client; either step can fail, giving
 * null with the error set, and the caller owns the connection.
 */
#include "runtime/dbus/session_bus.h"

namespace hollet::runtime::dbus {

GDBusConnection* connect_session_bus(GError** error) {
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
  if (!address) return nullptr;
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

}  // namespace hollet::runtime::dbus
