// The commands of the reset clock, reminders, start at login and the settings window.
#include "main/commands/settings_bodies.h"

#include "base/utf8.h"
#include "main/clock/game_clock.h"
#include "main/shell/autostart.h"
#include "main/windows/settings_window.h"
#include "main/windows/window_labels.h"
#include "runtime/notifications.h"

namespace hollet {
namespace {

// Command bodies that check the caller or the input where the command requires it, pass the work
// to the clock, autostart, window or notification code, and turn the outcome into a reply. A
// failure travels back as error text; success is a JSON value, null where there is nothing to
// tell. The bodies keep no state of their own: what they need comes from the app and the argument
// record.
constexpr std::size_t kMaxNotificationTitle = 120;
constexpr std::size_t kMaxNotificationBody = 500;
constexpr std::string_view kInvalidNotification = "Invalid reset notification";

// The page receives "mode" before "reason", because ReplyJson keeps members in the order they are
// assigned here.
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

// Counts code points rather than bytes, so a letter stored in two UTF-8 bytes uses up one place of
// the limit. Empty text is refused.
bool text_length_in(std::string_view text, std::size_t max) {
  const std::size_t length = base::count_code_points(text);
  return length >= 1 && length <= max;
}

// Both startup commands answer through this helper, so reading the setting and changing it give
// the page the same record.
CommandReply startup_reply(std::expected<autostart::StartupStatus, std::string> status) {
  if (!status) return std::unexpected(std::move(status.error()));
  return autostart::serialize_startup_status(*status);
}

}  // namespace

CommandReply sync_game_clock_body(runtime::App&, const ArgsOf<CommandId::sync_game_clock>& args) {
  const auto address = clock::official_clock_address(clock::configured_clock_services(), args.get<"service">());
  // Without an address from the lookup no sample is taken; the caller gets the error text instead.
  if (!address) return std::unexpected(std::string(clock::kUnofficialServiceError));
  const auto sample = clock::sample_game_clock(*address);
  if (!sample) return std::unexpected(sample.error());
  return clock::serialize_clock_sample(*sample);
}

CommandReply show_reset_notification_body(runtime::App& app, const ArgsOf<CommandId::show_reset_notification>& args) {
  // The caller is tested before the texts, so another window gets the caller error even when its
  // title is invalid too.
  if (args.caller() != kMainWindowLabel) return std::unexpected(std::string(kReminderCallerError));
  // Both texts must pass: a title of 120 code points is accepted, one of 121 is refused, and
  // nothing is posted in that case.
  if (!text_length_in(args.get<"title">(), kMaxNotificationTitle) ||
      !text_length_in(args.get<"body">(), kMaxNotificationBody))
    return std::unexpected(std::string(kInvalidNotification));
  const auto posted = runtime::post_notification(app.config().product_name, args.get<"title">(), args.get<"body">());
  // A failed post is still a successful command. The reply then names "in-app" as the mode, and
  // the post's own error text is dropped.
  return posted ? delivery("system", "") : delivery("in-app", "unavailable");
}

CommandReply reset_notification_status_body(runtime::App&, const ArgsOf<CommandId::reset_notification_status>& args) {
  // The settings window may ask for the status as well, although show_reset_notification_body
  // accepts just the main window.
  if (args.caller() != kMainWindowLabel && args.caller() != kSettingsWindowLabel)
    return std::unexpected(std::string(kNotificationCallerError));
  return notification_delivery_of();
}

CommandReply startup_status_body(runtime::App& app, const ArgsOf<CommandId::startup_status>&) {
  return startup_reply(autostart::current_startup_status(app.config().product_name));
}

CommandReply set_startup_enabled_body(runtime::App& app, const ArgsOf<CommandId::set_startup_enabled>& args) {
  return startup_reply(autostart::set_current_startup_enabled(app.config().product_name, args.get<"enabled">()));
}

CommandReply open_settings_window_body(runtime::App& app, const ArgsOf<CommandId::open_settings_window>& args) {
  // The table runs this command on the worker pool, so this call does not start on the UI thread.
  if (auto opened = open_settings_window(app, args.get<"lock">()); !opened) return std::unexpected(opened.error());
  return ReplyJson(nullptr);
}

CommandReply settings_window_ready_body(runtime::App&, const ArgsOf<CommandId::settings_window_ready>& args) {
  // The result becomes the JSON value directly; this body has no error reply.
  return ReplyJson(settings_window_ready(args.get<"window">(), args.get<"lock">()));
}

CommandReply hide_settings_window_body(runtime::App&, const ArgsOf<CommandId::hide_settings_window>& args) {
  if (auto hidden = hide_settings_window(args.get<"window">()); !hidden) return std::unexpected(hidden.error());
  return ReplyJson(nullptr);
}

}  // namespace hollet
