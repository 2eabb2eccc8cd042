// GDBus client of org.freedesktop.Notifications. One call per operation on the shared
// session connection; nothing is kept between calls.
#include "runtime/notifications.h"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/markup.h"
#include "runtime/dbus/session_bus.h"

namespace hollet::runtime {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Opens a connection, makes one blocking call and closes the connection again. The reply is handed
// over as a raw pointer that the caller must unref; the parameters are used up on success and
// failure alike.
std::expected<GVariant*, std::string> call(const char* method, GVariant* parameters) {
  GError* raw_error = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(dbus::connect_session_bus(&raw_error));
  if (!bus) {
    // A new GVariant is floating: sinking it and dropping that reference frees it, since no call
    // will take it over.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    return std::unexpected(std::string(error ? error->message : "No session bus."));
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), kBusName, kObjectPath, kInterface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(kNotificationCallTimeout.count()), nullptr, &raw_error);
  // Closed before the reply is checked, so that both outcomes are covered; the reply does not
  // depend on the connection.
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) {
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    return std::unexpected(std::string(error ? error->message : "The notification call failed."));
  }
  return reply;
}

}  // namespace

std::expected<void, std::string> notification_server_available() {
  // Any reply counts as a server being there; its contents are dropped unread.
  auto reply = call("GetServerInformation", nullptr);
  if (!reply) return std::unexpected(reply.error());
  g_variant_unref(*reply);
  return {};
}

std::expected<void, std::string> post_notification(std::string_view app_name, std::string_view summary,
                                                   std::string_view body) {
  const std::string app(app_name);
  const std::string title(summary);
  // Only the body is escaped, because servers may read markup there; the summary goes out as
  // given.
  const std::string text = base::escape_markup(body);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Id 0 asks for a new notification rather than replacing one, and -1 leaves the expiry to the
  // server. Both builders are used up here.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", title.c_str(), text.c_str(), &actions, &hints, -1);
  auto reply = call("Notify", parameters);
  if (!reply) return std::unexpected(reply.error());
  g_variant_unref(*reply);
  return {};
}

}  // namespace hollet::runtime
