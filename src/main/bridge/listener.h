// The bridge's transport: binding the loopback listener with retries and the bridge thread that
// serves one request per connection, every connection read as its bytes arrive. The listen
// address is a parameter: production uses 127.0.0.1 and the configured port, tests port 0.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "main/bridge/bridge_app.h"
#include "main/bridge/bridge_state.h"
#include "main/bridge/routes.h"
#include "main/bridge/server_options.h"

namespace hollet::bridge {

inline constexpr const char* kBridgeThreadName = "hollet-local-bridge";
inline constexpr const char* kBridgeUnavailablePrefix = "Local hollet bridge is unavailable: ";

std::expected<Socket, std::string> bind_bridge_listener(const BridgeServerOptions& options,
                                                        const files::Sleeper& sleep);

// The port a bound socket listens on (useful after binding port 0).
std::uint16_t bound_port(const Socket& listener);

// The loop over the listener and its connections. Returns only once `stop` is set.
void serve_bridge_listener(const Socket& listener, const BridgeState& state, const BridgeApp& app,
                           const BridgeServerOptions& options, const std::atomic<bool>* stop = nullptr);

// The thread body: bind, mark active, serve forever; on a bind failure one line on stderr.
void run_bridge_server(BridgeState state, BridgeApp app, BridgeServerOptions options);

// Starts the detached bridge thread; the error is the thread start failure's text.
std::expected<void, std::string> spawn_bridge_thread(const BridgeState& state, const BridgeApp& app,
                                                     BridgeServerOptions options = {});

}  // namespace hollet::bridge
