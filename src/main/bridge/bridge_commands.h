// Entry points of the five bridge commands for the command registry. Each takes its arguments in
// the registry's order, already taken from the page call; the caller's window label decides what
// the reserved ones may do. Replies are JSON values or the user-facing error sentence.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/bridge/bridge_state.h"
#include "main/bridge/command_queue.h"
#include "main/bridge/pairing.h"
#include "main/bridge/snapshot.h"
#include "main/files/app_data_files.h"

namespace hollet::bridge {

// `BridgeStatus` in its declared key order (use serialize_bridge_status(...).dump() where the
// order must survive; a sorted JSON value would reorder it).
nlohmann::ordered_json bridge_info(const BridgeState& state);

std::expected<nlohmann::ordered_json, std::string> bridge_repair_command(const files::AppData& app,
                                                                         const BridgeState& state);

// bridge_set_snapshot(window, state, snapshot), bridge_drain_commands(window, state) and
// bridge_ack_commands(app, window, state, results) are declared in snapshot.h and command_queue.h.

}  // namespace hollet::bridge
