// Stand-ins while the bridge library is absent: the bridge commands keep their caller rules
// and otherwise answer that the bridge is not available; start-up cannot load the bridge's
// files and says so.
#include "main/command_bodies.h"
#include "main/setup.h"

namespace hollet {
namespace {

using enum CommandId;

constexpr std::string_view kAckCallerError = "Only the main Tavrin window may acknowledge website commands.";
constexpr std::string_view kSnapshotCallerError = "Only the main Tavrin window may publish Hollet state.";

CommandBody main_only(std::string_view error) {
  return [error](runtime::App&, const TakenArgs& args) -> CommandReply {
    if (args.caller() != MAIN_WINDOW_LABEL) return std::unexpected(std::string(error));
    return std::unexpected(not_yet_available(args.spec->name));
  };
}

}  // namespace

void install_bridge_bodies(CommandBodies& bodies) {
  bodies[static_cast<std::size_t>(bridge_ack_commands)] = main_only(kAckCallerError);
  bodies[static_cast<std::size_t>(bridge_set_snapshot)] = main_only(kSnapshotCallerError);
  bodies[static_cast<std::size_t>(bridge_drain_commands)] =
      [](runtime::App&, const TakenArgs& args) -> CommandReply {
    if (args.caller() != MAIN_WINDOW_LABEL) return ReplyJson::array();
    return std::unexpected(not_yet_available(args.spec->name));
  };
}

SetupSteps default_setup_steps() {
  SetupSteps steps;
  auto missing = [](runtime::App&) -> std::expected<bridge::JsonList, std::string> { return bridge::JsonList{}; };
  steps.load_or_create_pairing_token = [](runtime::App&) -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("Could not read or persist the pairing code: the bridge is not part of this build"));
  };
  steps.load_pending_commands = missing;
  steps.load_command_receipts = missing;
  return steps;
}

}  // namespace hollet
