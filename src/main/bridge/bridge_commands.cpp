/*
 * Builds the JSON replies for reading the bridge's status and for repairing it; both end in
 * serialize_bridge_status, and a failed repair passes its error text on unchanged.
 */
#include "main/bridge/bridge_commands.h"

namespace hollet::bridge {

nlohmann::ordered_json bridge_info(const BridgeState& state) {
  return serialize_bridge_status(bridge_status_of(state));
}

std::expected<nlohmann::ordered_json, std::string> bridge_repair_command(const files::AppData& app,
                                                                         const BridgeState& state) {
  auto status = bridge_repair(app, state);
  if (!status) return std::unexpected(status.error());
  return serialize_bridge_status(*status);
}

}  // namespace hollet::bridge
