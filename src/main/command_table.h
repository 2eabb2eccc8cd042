// The 24 commands the page may call: names, argument keys and kinds in the order they are
// taken, and whether a command runs on the UI thread or the worker pool.
//
// The table is constant data. Lookup selects candidates by name length (11 to 25 bytes,
// at most three names per length) and compares bytes, so matching allocates nothing.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace hollet {

enum class ArgKind {
  CallingWindow,  // the window whose page made the call; nothing read from the JSON
  App,            // the application handle
  State,          // BridgeState from the shared-state registry
  Tray,           // TraySettings
  Lock,           // WindowLockState
  Text,           // a JSON string
  OptionalText,   // a JSON string; missing or null gives none
  Bool,           // true or false
  JsonValue,      // any JSON value, null included
  Results,        // a JSON array of command results
  Shape,          // a HudShape in object or array form
};

enum class RunsOn { UiThread, WorkerPool };

struct ArgEntry {
  std::string_view key;
  ArgKind kind;
};

enum class CommandId {
  save_backup,
  bridge_info,
  set_hud_shape,
  bridge_repair,
  startup_status,
  open_dashboard,
  open_site_path,
  set_window_lock,
  close_hollet,
  sync_game_clock,
  set_tray_enabled,
  set_startup_enabled,
  bridge_ack_commands,
  bridge_set_snapshot,
  open_settings_window,
  hide_settings_window,
  open_simulator_window,
  settings_window_ready,
  bridge_drain_commands,
  request_keyboard_focus,
  close_simulator_window,
  simulator_window_event,
  show_reset_notification,
  reset_notification_status,
};

inline constexpr std::size_t kCommandCount = 24;

struct CommandEntry {
  CommandId id;
  std::string_view name;
  std::span<const ArgEntry> args;
  RunsOn runs;
};

// Every command, in the table's order.
std::span<const CommandEntry> all_commands();

// The command whose name equals `name` byte for byte, or nullptr.
const CommandEntry* find_command(std::string_view name);

const CommandEntry& command_entry(CommandId id);

}  // namespace hollet
