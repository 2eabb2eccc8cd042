// The 24 commands the page may call: one row each with its name, where it runs (the UI thread
// or the worker pool) and its argument record, whose fields are listed in the order they are
// taken. A body's parameter is its row's record, ArgsOf<CommandId::...>.
//
// The table is constant data. Lookup selects candidates by name length (11 to 25 bytes,
// at most three names per length) and compares bytes, so matching allocates nothing.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "main/commands/command_arg_record.h"

namespace hollet {

enum class RunsOn { UiThread, WorkerPool };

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

template <CommandId Id, FixedString Name, RunsOn Runs, class... Fields>
struct CommandRow {
  static constexpr CommandId id = Id;
  static constexpr std::string_view name = Name.view();
  static constexpr RunsOn runs = Runs;
  using Args = CommandArgs<Id, Fields...>;
};

namespace command_rows {

// The bridge commands that rewrite its files run on the pool: on a failing disk a write
// retries for seconds, which must not stall the UI thread.

using namespace arg;
using enum CommandId;
inline constexpr RunsOn kUi = RunsOn::UiThread;
inline constexpr RunsOn kPool = RunsOn::WorkerPool;

using All =
    std::tuple<CommandRow<save_backup, "save_backup", kUi, App<"app">, Text<"contents">, Text<"suggestedName">>,
               CommandRow<bridge_info, "bridge_info", kUi, State<"state">>,
               CommandRow<set_hud_shape, "set_hud_shape", kPool, CallingWindow<"window">, Shape<"shape">>,
               CommandRow<bridge_repair, "bridge_repair", kPool, App<"app">, State<"state">>,
               CommandRow<startup_status, "startup_status", kUi>, CommandRow<open_dashboard, "open_dashboard", kUi>,
               CommandRow<open_site_path, "open_site_path", kUi, Text<"path">>,
               CommandRow<set_window_lock, "set_window_lock", kPool, App<"app">, CallingWindow<"window">, Lock<"lock">,
                          Bool<"enabled">>,
               CommandRow<close_hollet, "close_hollet", kUi, App<"app">, CallingWindow<"window">, Tray<"tray">>,
               CommandRow<sync_game_clock, "sync_game_clock", kPool, Text<"service">>,
               CommandRow<set_tray_enabled, "set_tray_enabled", kUi, App<"app">, Tray<"tray">, Bool<"enabled">>,
               CommandRow<set_startup_enabled, "set_startup_enabled", kUi, Bool<"enabled">>,
               CommandRow<bridge_ack_commands, "bridge_ack_commands", kPool, App<"app">, CallingWindow<"window">,
                          State<"state">, Results<"results">>,
               CommandRow<bridge_set_snapshot, "bridge_set_snapshot", kUi, CallingWindow<"window">, State<"state">,
                          JsonValue<"snapshot">>,
               CommandRow<open_settings_window, "open_settings_window", kPool, App<"app">, Lock<"lock">>,
               CommandRow<hide_settings_window, "hide_settings_window", kUi, CallingWindow<"window">>,
               CommandRow<open_simulator_window, "open_simulator_window", kPool, App<"app">, Lock<"lock">,
                          JsonValue<"simulator">, Text<"title">>,
               CommandRow<settings_window_ready, "settings_window_ready", kUi, CallingWindow<"window">, Lock<"lock">>,
               CommandRow<bridge_drain_commands, "bridge_drain_commands", kUi, CallingWindow<"window">, State<"state">>,
               CommandRow<request_keyboard_focus, "request_keyboard_focus", kUi, CallingWindow<"window">>,
               CommandRow<close_simulator_window, "close_simulator_window", kUi, CallingWindow<"window">>,
               CommandRow<simulator_window_event, "simulator_window_event", kUi, CallingWindow<"window">, Text<"event">,
                          OptionalText<"details">>,
               CommandRow<show_reset_notification, "show_reset_notification", kUi, CallingWindow<"window">,
                          Text<"title">, Text<"body">>,
               CommandRow<reset_notification_status, "reset_notification_status", kUi, CallingWindow<"window">>>;

}  // namespace command_rows

// Every command's row, in the order of CommandId.
using CommandRows = command_rows::All;

consteval bool rows_follow_id_order() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return ((static_cast<std::size_t>(std::tuple_element_t<I, CommandRows>::id) == I) && ...);
  }
  (std::make_index_sequence<std::tuple_size_v<CommandRows>>{});
}
static_assert(std::tuple_size_v<CommandRows> == kCommandCount);
static_assert(rows_follow_id_order(), "the rows must follow the order of CommandId");

template <CommandId Id>
using CommandRowOf = std::tuple_element_t<static_cast<std::size_t>(Id), CommandRows>;

// The argument record of a command: what its body is given.
template <CommandId Id>
using ArgsOf = typename CommandRowOf<Id>::Args;

// A row as plain data, for lookup by name at run time.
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
