// The commands of the reset clock, reminders, start at login and the settings window.
#pragma once

#include "main/commands/command_registry.h"

namespace hollet {

// Declares the bodies with the signature CommandBody expects, so they can be placed in
// CommandBodies as they are. Each parameter type comes from the command's table row, so changing a
// row's fields changes what its body can read. The table sends sync_game_clock and
// open_settings_window to the worker pool and the others here to the UI thread.
CommandReply sync_game_clock_body(runtime::App& app, const ArgsOf<CommandId::sync_game_clock>& args);
CommandReply show_reset_notification_body(runtime::App& app, const ArgsOf<CommandId::show_reset_notification>& args);
CommandReply reset_notification_status_body(runtime::App& app,
                                            const ArgsOf<CommandId::reset_notification_status>& args);
CommandReply startup_status_body(runtime::App& app, const ArgsOf<CommandId::startup_status>& args);
CommandReply set_startup_enabled_body(runtime::App& app, const ArgsOf<CommandId::set_startup_enabled>& args);
CommandReply open_settings_window_body(runtime::App& app, const ArgsOf<CommandId::open_settings_window>& args);
CommandReply settings_window_ready_body(runtime::App& app, const ArgsOf<CommandId::settings_window_ready>& args);
CommandReply hide_settings_window_body(runtime::App& app, const ArgsOf<CommandId::hide_settings_window>& args);

}  // namespace hollet
