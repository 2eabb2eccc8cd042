// The HUD window commands: the outline, pinning and the keyboard hand-off.
#pragma once

#include "main/commands/command_registry.h"

namespace hollet {

CommandReply set_hud_shape_body(runtime::App& app, const ArgsOf<CommandId::set_hud_shape>& args);
CommandReply set_window_lock_body(runtime::App& app, const ArgsOf<CommandId::set_window_lock>& args);
CommandReply request_keyboard_focus_body(runtime::App& app, const ArgsOf<CommandId::request_keyboard_focus>& args);

}  // namespace hollet
