// What the bridge answers to one request: origin check, CORS preflight, status, pairing, the
// keyed state read and the command intake. Failed key checks are throttled: after
// kMaxKeyFailures wrong keys within kKeyFailureWindow every keyed request is refused until the
// oldest failure leaves the window, which bounds how fast the six-digit code can be guessed
// without changing any reply a client with the right key sees in normal use.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string_view>

#include "main/bridge/bridge_app.h"
#include "main/bridge/bridge_state.h"
#include "main/bridge/request_reader.h"
#include "main/bridge/response_writer.h"

namespace hollet::bridge {

inline constexpr const char* kPairingHeader = "x-velmora-hollet-key";
inline constexpr std::size_t kMaxKeyFailures = 10;
inline constexpr std::chrono::seconds kKeyFailureWindow{60};

// Counts wrong keys over a sliding window. Used by the bridge thread only.
class KeyThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  bool locked(Clock::time_point now);
  void record_failure(Clock::time_point now);

 private:
  void forget_before(Clock::time_point now);
  std::deque<Clock::time_point> failures_;
};

bool is_accepted_origin(std::string_view origin, std::string_view website_origin);

BridgeResponse route_bridge_request(const BridgeRequest& request, const BridgeState& state, const BridgeApp& app,
                                    KeyThrottle& throttle,
                                    KeyThrottle::Clock::time_point now = KeyThrottle::Clock::now());

}  // namespace hollet::bridge
