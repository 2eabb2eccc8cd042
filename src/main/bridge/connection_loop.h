// The bridge thread's loop over all open connections; see connection_loop.cpp for its design.
#pragma once

#include <atomic>

#include "main/bridge/bridge_app.h"
#include "main/bridge/bridge_state.h"
#include "main/bridge/server_options.h"

namespace hollet::bridge {

// Serves the listener until `stop` is set (checked at least every 200 ms when given).
void run_connection_loop(const Socket& listener, const BridgeState& state, const BridgeApp& app,
                         const BridgeServerOptions& limits, const std::atomic<bool>* stop);

}  // namespace hollet::bridge
