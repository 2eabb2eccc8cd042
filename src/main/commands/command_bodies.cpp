// The table of bodies. A body whose parameter is not its command's argument record, or a
// command left without a body, does not compile.
#include "main/commands/command_bodies.h"

#include <functional>
#include <utility>

#include "main/commands/bridge_bodies.h"
#include "main/commands/settings_bodies.h"
#include "main/commands/shell_bodies.h"
#include "main/commands/window_bodies.h"
#include "main/shell/backup_writer.h"
#include "main/windows/simulator_window.h"
#include "runtime/open_uri.h"

namespace hollet {
namespace {

// Gathers the bodies into one positional table and puts the page-call handler on top of it. A call
// enters through app_invoke_handler, is traced if its name is known, and goes to a handler built
// once, which takes the arguments and runs the body at the command's index. The backup body is
// defined here because it just forwards the download directory and two arguments to the writer.
CommandReply save_backup_body(runtime::App& app, const ArgsOf<CommandId::save_backup>& args) {
  auto saved = save_backup_to(app.download_dir(), args.get<"contents">(), args.get<"suggestedName">());
  if (!saved) return std::unexpected(std::move(saved.error()));
  return ReplyJson(std::move(*saved));
}

}  // namespace

// Position is what ties a body to its command, so the order must follow CommandId. bind_front
// stores a copy of `launch` as the first argument of the two link bodies, leaving the same (app,
// args) call as the others.
CommandBodies default_command_bodies(BrowserLauncher launch) {
  return CommandBodies{
      save_backup_body,
      bridge_info_body,
      set_hud_shape_body,
      bridge_repair_body,
      startup_status_body,
      std::bind_front(open_dashboard_body, launch),
      std::bind_front(open_site_path_body, launch),
      set_window_lock_body,
      close_hollet_body,
      sync_game_clock_body,
      set_tray_enabled_body,
      set_startup_enabled_body,
      bridge_ack_commands_body,
      bridge_set_snapshot_body,
      open_settings_window_body,
      hide_settings_window_body,
      open_simulator_window_body,
      settings_window_ready_body,
      bridge_drain_commands_body,
      request_keyboard_focus_body,
      close_simulator_window_body,
      simulator_window_event_body,
      show_reset_notification_body,
      reset_notification_status_body,
  };
}

bool app_invoke_handler(runtime::App& app, runtime::Invoke& invoke) {
  // Built on the first call and reused for the life of the program; initialisation of a
  // function-local static is thread-safe.
  static const runtime::InvokeHandler handler =
      make_invoke_handler(std::make_shared<const CommandBodies>(default_command_bodies(runtime::open_uri_in_browser)));
  // Tracing has to come before the handler, which moves `invoke` away for worker-pool commands.
  // Unknown names are not traced, and the handler returns false for them.
  if (find_command(invoke.command) != nullptr) trace_command_call(invoke.window.label(), invoke.command);
  return handler(app, invoke);
}

}  // namespace hollet
