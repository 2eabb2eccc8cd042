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

// A whole request may take this long, however its bytes trickle in; each read waits at most
// the read timeout. Lingering: how long a connection waits for the client's hang-up after the
// response. At the connection cap the oldest connection still being read makes room.
inline constexpr std::chrono::milliseconds kRequestTimeout{10'000};
inline constexpr std::chrono::milliseconds kLingerTime{200};
inline constexpr std::size_t kMaxConnections = 128;

struct BridgeServerOptions {
  std::string host = kBridgeHost;  // IPv4 dotted address
  std::uint16_t port = facts::kBridgePort;
  unsigned bind_attempts = kBindAttempts;
  std::chrono::milliseconds read_timeout = kReadTimeout;
  std::chrono::milliseconds request_timeout = kRequestTimeout;
  std::chrono::milliseconds linger_time = kLingerTime;
  std::size_t max_connections = kMaxConnections;
};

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
