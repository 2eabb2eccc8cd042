// The table of the 24 command bodies: each feature installs its own; a command left without
// one would answer that it is not available rather than crash.
#include "main/command_bodies.h"

#include "main/backup_writer.h"
#include "main/simulator_window.h"

namespace hollet {
namespace {

using enum CommandId;

CommandReply unavailable(const TakenArgs& args) { return std::unexpected(not_yet_available(args.entry->name)); }

CommandReply save_backup_body(runtime::App& app, const TakenArgs& args) {
  auto saved = save_backup_to(app.download_dir(), args.text("contents"), args.text("suggestedName"));
  if (!saved) return std::unexpected(std::move(saved.error()));
  return ReplyJson(std::move(*saved));
}

}  // namespace

std::string not_yet_available(std::string_view command) {
  return "The command " + std::string(command) + " is not available yet.";
}

CommandBodies default_command_bodies() {
  CommandBodies bodies;
  for (const CommandEntry& entry : all_commands())
    bodies[static_cast<std::size_t>(entry.id)] = [](runtime::App&, const TakenArgs& args) { return unavailable(args); };
  auto set = [&bodies](CommandId id, CommandBody body) { bodies[static_cast<std::size_t>(id)] = std::move(body); };
  set(save_backup, save_backup_body);
  set(open_simulator_window, open_simulator_window_body);
  set(close_simulator_window, close_simulator_window_body);
  set(simulator_window_event, simulator_window_event_body);
  install_bridge_bodies(bodies);
  install_settings_bodies(bodies);
  install_shell_bodies(bodies, default_browser_launcher());
  install_window_bodies(bodies);
  return bodies;
}

}  // namespace hollet
