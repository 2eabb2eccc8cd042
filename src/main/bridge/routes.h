// What the bridge answers to one request: origin check, CORS preflight, status, pairing, the
// keyed state read and the command intake. Failed key checks are throttled: after
// kMaxKeyFailures distinct wrong keys within kKeyFailureWindow every keyed request is refused
// until the oldest failure leaves the window, which bounds how fast the six-digit code can be
// guessed. A wrong key sent again within the window is no new guess and counts once, and the
// code the last re-pairing replaced counts not at all: a dashboard tab still polling with a stale
// code must not lock the paired website out.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <variant>

#include "main/bridge/bridge_app.h"
#include "main/bridge/bridge_state.h"
#include "main/bridge/request_reader.h"
#include "main/bridge/response_writer.h"

namespace hollet::bridge {

inline constexpr const char* kPairingHeader = "x-velmora-hollet-key";
inline constexpr std::size_t kMaxKeyFailures = 10;
inline constexpr std::chrono::seconds kKeyFailureWindow{60};

// Counts distinct wrong keys over a sliding window. Used by the bridge thread only. It holds at
// most kMaxKeyFailures keys, since no key is checked (or recorded) while it is locked.
class KeyThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  bool locked(Clock::time_point now);
  void record_failure(std::string_view key, Clock::time_point now);

 private:
  struct Failure {
    Clock::time_point at;
    std::string key;
  };
  void forget_before(Clock::time_point now);
  std::deque<Failure> failures_;
};

bool is_accepted_origin(std::string_view origin, std::string_view website_origin);

// A keyed command post past the key check. Its intake may spend seconds retrying the queue
// file's write, so the connection loop runs it away from the thread that serves every other route.
struct CommandIntake {
  std::string body;
  std::string origin;
};

// Everything up to the command intake; a command post comes back as its intake, not yet run.
std::variant<BridgeResponse, CommandIntake> route_bridge_request_deferring(
    const BridgeRequest& request, const BridgeState& state, const BridgeApp& app, KeyThrottle& throttle,
    KeyThrottle::Clock::time_point now = KeyThrottle::Clock::now());

BridgeResponse run_command_intake(const CommandIntake& intake, const BridgeState& state, const BridgeApp& app);

// Both steps at once.
BridgeResponse route_bridge_request(const BridgeRequest& request, const BridgeState& state, const BridgeApp& app,
                                    KeyThrottle& throttle,
                                    KeyThrottle::Clock::time_point now = KeyThrottle::Clock::now());

}  // namespace hollet::bridge
