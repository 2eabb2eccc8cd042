// The bridge's transport: binding the loopback listener with retries, the accept loop that serves
// one connection at a time on the bridge thread, and serving one request per connection. The
// listen address is a parameter: production uses 127.0.0.1 and the configured port, tests port 0.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "base/app_facts.h"
#include "base/unique_fd.h"
#include "main/bridge/bridge_app.h"
#include "main/bridge/bridge_state.h"
#include "main/bridge/request_reader.h"
#include "main/bridge/routes.h"

namespace hollet::bridge {

inline constexpr const char* kBridgeHost = "127.0.0.1";
inline constexpr unsigned kBindAttempts = 24;
inline constexpr std::chrono::milliseconds kBindPause{500};
inline constexpr const char* kBridgeThreadName = "hollet-local-bridge";
inline constexpr const char* kBridgeUnavailablePrefix = "Local hollet bridge is unavailable: ";

// A socket descriptor closed on destruction.
using Socket = base::UniqueFd;

struct BridgeServerOptions {
  std::string host = kBridgeHost;  // IPv4 dotted address
  std::uint16_t port = facts::kBridgePort;
  unsigned bind_attempts = kBindAttempts;
  std::chrono::milliseconds read_timeout = kReadTimeout;
};

std::expected<Socket, std::string> bind_bridge_listener(const BridgeServerOptions& options, const files::Sleeper& sleep);

// The port a bound socket listens on (useful after binding port 0).
std::uint16_t bound_port(const Socket& listener);

// Serves exactly one request on the connection and closes it.
void handle_bridge_connection(Socket connection, const BridgeState& state, const BridgeApp& app, KeyThrottle& throttle,
                              std::chrono::milliseconds read_timeout = kReadTimeout);

// The accept loop. Returns only once `stop` is set and the listener was shut down.
void serve_bridge_listener(const Socket& listener, const BridgeState& state, const BridgeApp& app,
                           const BridgeServerOptions& options, const std::atomic<bool>* stop = nullptr);

// The thread body: bind, mark active, serve forever; on a bind failure one line on stderr.
void run_bridge_server(BridgeState state, BridgeApp app, BridgeServerOptions options);

// Starts the detached bridge thread; the error is the thread start failure's text.
std::expected<void, std::string> spawn_bridge_thread(const BridgeState& state, const BridgeApp& app,
                                                     BridgeServerOptions options = {});

}  // namespace hollet::bridge
