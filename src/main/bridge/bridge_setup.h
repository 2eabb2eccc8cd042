// The bridge's part of start-up: fill BridgeState from the three data files (pairing code, then
// pending queue, then receipts; each lock held only while its member is replaced), then start the
// bridge thread with spawn_bridge_thread (listener.h). A load error ends start-up; the caller
// prints kBridgeUnavailablePrefix + error when the thread cannot start and goes on.
#pragma once

#include <expected>
#include <string>

#include "main/bridge/bridge_app.h"
#include "main/bridge/bridge_state.h"
#include "main/bridge/listener.h"

namespace hollet::bridge {

std::expected<void, std::string> load_bridge_state(const BridgeApp& app, const BridgeState& state);

}  // namespace hollet::bridge
