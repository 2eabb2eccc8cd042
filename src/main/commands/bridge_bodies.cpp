// The five bridge commands: the registry's side of the bridge. The bodies live with the
// bridge; here they are given the application's data directory and their taken arguments.
#include "main/commands/bridge_bodies.h"

#include "main/bridge/bridge_commands.h"
#include "main/bridge/command_queue.h"
#include "main/bridge/pairing.h"
#include "main/bridge/snapshot.h"
#include "main/shell/bridge_wiring.h"

namespace hollet {
namespace {

// Connects argument records that are already taken to the bridge's own functions and shapes what
// comes back into a CommandReply. The snapshot, drain and acknowledge bodies pass the calling
// window's label along and go through to_reply, since those calls can fail with a text; the info
// and repair bodies return the bridge's answer directly. Acknowledgements are typed records by
// then, so results_json turns them back into JSON first.
Json results_json(const std::vector<CommandResult>& results) {
  Json array = Json::array();
  for (const CommandResult& result : results) {
    Json item = {{"messageId", result.messageId}, {"applied", result.applied}};
    // Added only when an error text is present, so a result without one has no `error` member at
    // all instead of a null.
    if (result.error) item["error"] = *result.error;
    array.push_back(std::move(item));
  }
  return array;
}

// The error text becomes the reply's unexpected side, and a success value is converted to
// ReplyJson.
template <class T>
CommandReply to_reply(std::expected<T, std::string> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return ReplyJson(std::move(*value));
}

}  // namespace

CommandReply bridge_info_body(runtime::App&, const ArgsOf<CommandId::bridge_info>& args) {
  return bridge::bridge_info(args.get<"state">());
}

CommandReply bridge_repair_body(runtime::App& app, const ArgsOf<CommandId::bridge_repair>& args) {
  return bridge::bridge_repair_command(bridge_app_data(app), args.get<"state">());
}

CommandReply bridge_set_snapshot_body(runtime::App&, const ArgsOf<CommandId::bridge_set_snapshot>& args) {
  return to_reply(bridge::bridge_set_snapshot(args.caller(), args.get<"state">(), args.get<"snapshot">()));
}

CommandReply bridge_drain_commands_body(runtime::App&, const ArgsOf<CommandId::bridge_drain_commands>& args) {
  return to_reply(bridge::bridge_drain_commands(args.caller(), args.get<"state">()));
}

CommandReply bridge_ack_commands_body(runtime::App& app, const ArgsOf<CommandId::bridge_ack_commands>& args) {
  return to_reply(bridge::bridge_ack_commands(bridge_app_data(app), args.caller(), args.get<"state">(),
                                              results_json(args.get<"results">())));
}

}  // namespace hollet
