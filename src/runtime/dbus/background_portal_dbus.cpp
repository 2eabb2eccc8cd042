// GDBus client of the desktop portal's Background interface. Each request gets its own
// connection and its own main context, pushed as the thread's default while it waits, so the
// Response signal is dispatched there and the caller's loop (the UI thread's) runs nothing
// in between.
#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "base/utf8.h"
#include "runtime/background_portal.h"
#include "runtime/dbus/session_bus.h"

namespace hollet::runtime {
namespace {

constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalObjectPath = "/org/freedesktop/portal/desktop";
constexpr const char* kBackgroundInterface = "org.freedesktop.portal.Background";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr guint32 kResponseSuccess = 0;

struct ClosingConnection {
  void operator()(GDBusConnection* bus) const {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
};
using Connection = std::unique_ptr<GDBusConnection, ClosingConnection>;

// Makes a context the thread's default for the guard's lifetime.
class ThreadDefaultContext {
 public:
  explicit ThreadDefaultContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }

 private:
  GMainContext* context_;
};

class SignalSubscription {
 public:
  SignalSubscription(GDBusConnection* bus, guint id) : bus_(bus), id_(id) {}
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;
  ~SignalSubscription() { g_dbus_connection_signal_unsubscribe(bus_, id_); }

 private:
  GDBusConnection* bus_;
  guint id_;
};

struct SourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};

struct Answer {
  std::string handle;  // the request object the portal returned
  bool received = false;
  guint32 response = 0;
  bool autostart = false;
};

void on_response(GDBusConnection*, const gchar*, const gchar* object_path, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  if (answer->received || answer->handle != object_path) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  g_autoptr(GVariant) results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
  gboolean autostart = FALSE;
  g_variant_lookup(results, "autostart", "b", &autostart);
  answer->autostart = autostart;
  answer->received = true;
}

gboolean on_timeout(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

std::string error_text(const GError* error, const char* fallback) {
  if (!error) return fallback;
  g_autoptr(GError) copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  return std::string("The desktop portal could not be asked: ") + copy->message;
}

// Asks the portal to drop a request nobody waits for any more (its dialog closes).
void close_request(GDBusConnection* bus, const std::string& handle) {
  g_autoptr(GDBusMessage) message =
      g_dbus_message_new_method_call(kPortalBusName, handle.c_str(), kRequestInterface, "Close");
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  if (g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

gint remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<gint>(std::clamp<std::int64_t>(left.count(), 1, G_MAXINT));
}

}  // namespace

std::expected<bool, std::string> request_autostart(const AutostartRequest& request) {
  // D-Bus strings are UTF-8; a path that is not cannot be sent.
  if (!base::is_valid_utf8(request.reason) || !std::ranges::all_of(request.commandline, base::is_valid_utf8))
    return std::unexpected(std::string("The program's path cannot be sent to the desktop portal."));
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  g_autoptr(GMainContext) context = g_main_context_new();
  const ThreadDefaultContext pushed(context);

  g_autoptr(GError) error = nullptr;
  const Connection bus(dbus::connect_session_bus(&error));
  if (!bus) return std::unexpected(error_text(error, "No session bus."));

  const std::string token = "hollet_" + std::to_string(g_random_int());
  // Subscribed before the call, since the portal may answer before its reply arrives. The
  // request's path is checked in the handler against the handle the call returns rather than
  // predicted from the token, which older portals did not follow; the handler runs only
  // once the call has returned, when this context is iterated.
  Answer answer;
  const SignalSubscription subscription(
      bus.get(), g_dbus_connection_signal_subscribe(bus.get(), kPortalBusName, kRequestInterface, "Response", nullptr,
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr));

  GVariantBuilder commandline;
  g_variant_builder_init(&commandline, G_VARIANT_TYPE_STRING_ARRAY);
  for (const std::string& argument : request.commandline) g_variant_builder_add(&commandline, "s", argument.c_str());
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(request.reason.c_str()));
  g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(request.autostart));
  g_variant_builder_add(&options, "{sv}", "commandline", g_variant_builder_end(&commandline));

  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus.get(), kPortalBusName, kPortalObjectPath, kBackgroundInterface,
                                  "RequestBackground", g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
                                  G_DBUS_CALL_FLAGS_NONE, remaining_ms(deadline), nullptr, &error);
  if (!reply) return std::unexpected(error_text(error, "The desktop portal call failed."));
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  answer.handle = handle;

  bool timed_out = false;
  const std::unique_ptr<GSource, SourceDestroy> timer(g_timeout_source_new(static_cast<guint>(remaining_ms(deadline))));
  g_source_set_callback(timer.get(), on_timeout, &timed_out, nullptr);
  g_source_attach(timer.get(), context);
  while (!answer.received && !timed_out) g_main_context_iteration(context, TRUE);
  if (!answer.received) {
    close_request(bus.get(), answer.handle);
    return std::unexpected(std::string("The desktop portal did not answer in time."));
  }
  return answer.response == kResponseSuccess && answer.autostart;
}

}  // namespace hollet::runtime
