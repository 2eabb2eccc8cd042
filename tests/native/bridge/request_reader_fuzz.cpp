// Feeds arbitrary bytes to the request framing the way the reader does (growing prefixes), and
// routes every complete request against a fresh bridge state.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "main/bridge/request_reader.h"
#include "main/bridge/routes.h"

namespace {

hollet::bridge::BridgeState& fuzz_state() {
  static hollet::bridge::BridgeState state = hollet::bridge::make_bridge_state("042137");
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hollet::bridge;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Grow the buffer in steps like successive reads; the verdict must settle once Bad or Complete.
  for (std::size_t end = 0; end <= bytes.size(); end += 97) {
    const Frame frame = frame_bridge_request(bytes.substr(0, end));
    if (frame.state == FrameState::Bad) return 0;
    if (frame.state == FrameState::Complete) {
      if (frame.length > end || frame.length > kMaxRequestBytes) __builtin_trap();
      const BridgeRequest request = split_bridge_request(bytes.substr(0, frame.length));
      // Routing without a data directory: queue writes fail, which is a valid outcome.
      static BridgeApp app{.data = {.dir = nullptr, .sleep = [](std::chrono::milliseconds) {}},
                           .website_origin = "https://norvessa.example",
                           .emit_command_ready = {}};
      KeyThrottle throttle;
      const BridgeResponse response = route_bridge_request(request, fuzz_state(), app, throttle);
      if (response.status == 0) __builtin_trap();
      return 0;
    }
  }
  const Frame whole = frame_bridge_request(bytes);
  if (whole.state == FrameState::Complete) {
    (void)split_bridge_request(bytes.substr(0, whole.length));
  }
  return 0;
}
