// The commands of the reset clock, reminders, start at login and the settings window.
#include "base/utf8.h"
#include "main/autostart.h"
#include "main/clock/game_clock.h"
#include "main/command_bodies.h"
#include "main/settings_window.h"
#include "runtime/notifications.h"

namespace hollet {
namespace {

// Both limits count code points, not bytes.
constexpr std::size_t kMaxNotificationTitle = 120;
constexpr std::size_t kMaxNotificationBody = 500;
constexpr std::string_view kInvalidNotification = "Invalid reset notification";

ReplyJson delivery(std::string_view mode, std::string_view reason) {
  ReplyJson json;
  json["mode"] = mode;
  json["reason"] = reason;
  return json;
}

// Any program may post notifications on a Linux desktop: "system" when a server answers.
ReplyJson notification_delivery_of() {
  return runtime::notification_server_available() ? delivery("system", "") : delivery("in-app", "unavailable");
}

// Empty text fails as well as text that is too long; max itself is allowed. A title of 120
// two-byte letters passes although it takes 240 bytes.
bool text_length_in(std::string_view text, std::size_t max) {
  const std::size_t length = base::count_code_points(text);
  return length >= 1 && length <= max;
}

// Shared by both start-up commands, so reading and changing the setting answer with the same JSON,
// or with the error text.
CommandReply startup_reply(std::expected<autostart::StartupStatus, std::string> status) {
  if (!status) return std::unexpected(std::move(status.error()));
  return autostart::serialize_startup_status(*status);
}

}  // namespace

// Each body is stored at the index of its command id, so bodies must have a slot for every id set
// here. The helper holds bodies by reference and is used only during this call; the stored lambdas
// capture nothing and can outlive it.
void install_settings_bodies(CommandBodies& bodies) {
  auto set = [&bodies](CommandId id, CommandBody body) { bodies[static_cast<std::size_t>(id)] = std::move(body); };
  set(CommandId::sync_game_clock, [](runtime::App&, const TakenArgs& args) -> CommandReply {
    // The requested service must resolve to an address among the configured ones; otherwise the
    // command fails before any sample is taken.
    const auto address = clock::official_clock_address(clock::configured_clock_services(), args.text("service"));
    if (!address) return std::unexpected(std::string(clock::kUnofficialServiceError));
    const auto sample = clock::sample_game_clock(*address);
    if (!sample) return std::unexpected(sample.error());
    return clock::serialize_clock_sample(*sample);
  });
  set(CommandId::show_reset_notification, [](runtime::App& app, const TakenArgs& args) -> CommandReply {
    // Only the main window may post; the caller is checked before the texts are looked at.
    if (args.caller() != kMainWindowLabel) return std::unexpected(std::string(kReminderCallerError));
    if (!text_length_in(args.text("title"), kMaxNotificationTitle) ||
        !text_length_in(args.text("body"), kMaxNotificationBody))
      return std::unexpected(std::string(kInvalidNotification));
    const auto posted = runtime::post_notification(app.config().product_name, args.text("title"), args.text("body"));
    // A failed post is still a successful reply: the mode "in-app" tells the caller that the
    // desktop did not take the notification.
    return posted ? delivery("system", "") : delivery("in-app", "unavailable");
  });
  set(CommandId::reset_notification_status, [](runtime::App&, const TakenArgs& args) -> CommandReply {
    // Wider than for posting: the settings window may ask for the status too.
    if (args.caller() != kMainWindowLabel && args.caller() != kSettingsWindowLabel)
      return std::unexpected(std::string(kNotificationCallerError));
    // Only asks whether a server is available; nothing is posted.
    return notification_delivery_of();
  });
  set(CommandId::startup_status, [](runtime::App& app, const TakenArgs&) -> CommandReply {
    return startup_reply(autostart::current_startup_status(app.config().product_name));
  });
  set(CommandId::set_startup_enabled, [](runtime::App& app, const TakenArgs& args) -> CommandReply {
    // Replies with the resulting status rather than null, so the caller need not ask again.
    return startup_reply(autostart::set_current_startup_enabled(app.config().product_name, args.flag("enabled")));
  });
  set(CommandId::open_settings_window, [](runtime::App& app, const TakenArgs& args) -> CommandReply {
    // The lock is dereferenced unchecked here and in settings_window_ready, so the arguments must
    // carry it for both commands.
    if (auto opened = open_settings_window(app, *args.lock); !opened) return std::unexpected(opened.error());
    return ReplyJson(nullptr);
  });
  set(CommandId::settings_window_ready, [](runtime::App&, const TakenArgs& args) -> CommandReply {
    // A call from another window gets the reply false, not an error; hide_settings_window does
    // answer such a call with an error.
    return ReplyJson(settings_window_ready(*args.window, *args.lock));
  });
  set(CommandId::hide_settings_window, [](runtime::App&, const TakenArgs& args) -> CommandReply {
    if (auto hidden = hide_settings_window(*args.window); !hidden) return std::unexpected(hidden.error());
    return ReplyJson(nullptr);
  });
}

}  // namespace hollet
