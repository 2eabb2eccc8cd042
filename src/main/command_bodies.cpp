// Bodies of the commands that are not the bridge's. Most features behind them come later;
// until then each answers with its caller check and then a "not available yet" error.
#include "main/command_bodies.h"

namespace hollet {
namespace {

using enum CommandId;

CommandReply unavailable(const TakenArgs& args) {
  return std::unexpected(not_yet_available(args.entry->name));
}

// A reserved command's caller check, then the missing feature.
CommandBody only_then_unavailable(bool (*accepted)(std::string_view label), std::string_view error) {
  return [accepted, error](runtime::App&, const TakenArgs& args) -> CommandReply {
    if (!accepted(args.caller())) return std::unexpected(std::string(error));
    return unavailable(args);
  };
}

bool is_main(std::string_view label) { return label == MAIN_WINDOW_LABEL; }
bool is_settings(std::string_view label) { return label == SETTINGS_WINDOW_LABEL; }
bool is_main_or_settings(std::string_view label) { return is_main(label) || is_settings(label); }
bool is_simulator(std::string_view label) { return label.starts_with(SIMULATOR_LABEL_PREFIX); }

CommandReply simulator_window_event_body(runtime::App&, const TakenArgs& args) {
  if (!is_simulator(args.caller())) return std::unexpected(std::string(SIMULATOR_CALLER_ERROR));
  // The viewer's events are accepted and not kept anywhere.
  return ReplyJson(nullptr);
}

CommandReply settings_window_ready_body(runtime::App&, const TakenArgs& args) {
  if (!is_settings(args.caller())) return ReplyJson(false);
  return unavailable(args);
}

}  // namespace

std::string not_yet_available(std::string_view command) {
  return "The command " + std::string(command) + " is not available yet.";
}

CommandBodies default_command_bodies() {
  CommandBodies bodies;
  for (const CommandEntry& entry : all_commands())
    bodies[static_cast<std::size_t>(entry.id)] = [](runtime::App&, const TakenArgs& args) {
      return unavailable(args);
    };
  auto set = [&bodies](CommandId id, CommandBody body) {
    bodies[static_cast<std::size_t>(id)] = std::move(body);
  };
  set(hide_settings_window, only_then_unavailable(is_settings, SETTINGS_CALLER_ERROR));
  set(settings_window_ready, settings_window_ready_body);
  set(close_simulator_window, only_then_unavailable(is_simulator, SIMULATOR_CALLER_ERROR));
  set(simulator_window_event, simulator_window_event_body);
  set(show_reset_notification, only_then_unavailable(is_main, REMINDER_CALLER_ERROR));
  set(reset_notification_status, only_then_unavailable(is_main_or_settings, NOTIFICATION_CALLER_ERROR));
  install_bridge_bodies(bodies);
  install_window_bodies(bodies);
  return bodies;
}

}  // namespace hollet
