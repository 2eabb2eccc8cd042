// The five bridge commands: the registry's side of the bridge.
#pragma once

#include "main/commands/command_registry.h"

namespace hollet {

// Entry points that the table of bodies lists for the bridge: each receives its own command's
// filled argument record, so argument errors are answered before a body runs, and returns a reply
// or an error text.
CommandReply bridge_info_body(runtime::App& app, const ArgsOf<CommandId::bridge_info>& args);
CommandReply bridge_repair_body(runtime::App& app, const ArgsOf<CommandId::bridge_repair>& args);
CommandReply bridge_set_snapshot_body(runtime::App& app, const ArgsOf<CommandId::bridge_set_snapshot>& args);
CommandReply bridge_drain_commands_body(runtime::App& app, const ArgsOf<CommandId::bridge_drain_commands>& args);
CommandReply bridge_ack_commands_body(runtime::App& app, const ArgsOf<CommandId::bridge_ack_commands>& args);

}  // namespace hollet
