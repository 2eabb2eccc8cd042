// The five bridge commands: the registry's side of the bridge. The bodies live with the
// bridge; here they are given the application's data directory and their taken arguments.
#include "main/bridge/bridge_commands.h"
#include "main/bridge/command_queue.h"
#include "main/bridge/pairing.h"
#include "main/bridge/snapshot.h"
#include "main/bridge_wiring.h"
#include "main/command_bodies.h"

namespace hollet {
namespace {

using enum CommandId;

// Rebuilds the typed results as the JSON array that bridge_ack_commands is given, in the same
// order. No results give an empty array, not null.
Json results_json(const std::vector<CommandResult>& results) {
  Json array = Json::array();
  for (const CommandResult& result : results) {
    Json item = {{"messageId", result.messageId}, {"applied", result.applied}};
    // The key is left out when there is no error, so it never appears as null.
    if (result.error) item["error"] = *result.error;
    array.push_back(std::move(item));
  }
  return array;
}

// Carries an error text over unchanged and wraps a success in ReplyJson, moving either one out of
// `value`.
template <class T>
CommandReply to_reply(std::expected<T, std::string> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return ReplyJson(std::move(*value));
}

}  // namespace

void install_bridge_bodies(CommandBodies& bodies) {
  // The id's numeric value is the index, so `bodies` needs a slot for each id set here. The
  // captured reference is used only during this call; the stored bodies capture nothing.
  auto set = [&bodies](CommandId id, CommandBody body) { bodies[static_cast<std::size_t>(id)] = std::move(body); };
  set(bridge_info,
      [](runtime::App&, const TakenArgs& args) -> CommandReply { return bridge::bridge_info(*args.state); });
  set(bridge_repair, [](runtime::App& app, const TakenArgs& args) -> CommandReply {
    return bridge::bridge_repair_command(bridge_app_data(app), *args.state);
  });
  set(bridge_set_snapshot, [](runtime::App&, const TakenArgs& args) -> CommandReply {
    // The caller's label is handed on with the snapshot, so this layer makes no decision about
    // which window may publish.
    return to_reply(bridge::bridge_set_snapshot(args.caller(), *args.state, args.json("snapshot")));
  });
  set(bridge_drain_commands, [](runtime::App&, const TakenArgs& args) -> CommandReply {
    return to_reply(bridge::bridge_drain_commands(args.caller(), *args.state));
  });
  set(bridge_ack_commands, [](runtime::App& app, const TakenArgs& args) -> CommandReply {
    // Acknowledging gets the data directory as well as the state, unlike draining.
    return to_reply(bridge::bridge_ack_commands(bridge_app_data(app), args.caller(), *args.state,
                                                results_json(args.results("results"))));
  });
}

}  // namespace hollet
