// Where the bridge listens and the limits its connection loop enforces. Production uses the
// defaults; tests bind port 0 and shorten the timeouts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/app_facts.h"
#include "base/unique_fd.h"
#include "main/bridge/request_reader.h"

namespace hollet::bridge {

inline constexpr const char* kBridgeHost = "127.0.0.1";
inline constexpr unsigned kBindAttempts = 24;
inline constexpr std::chrono::milliseconds kBindPause{500};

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

}  // namespace hollet::bridge
