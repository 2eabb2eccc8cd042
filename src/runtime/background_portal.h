// Start at login for a sandboxed install, through the desktop portal's Background interface
// (org.freedesktop.portal.Background). The portal writes or removes the host's autostart entry
// itself and answers later through a Request object; the call waits for that answer, bounded by
// a timeout, without running anything of the caller's main loop meanwhile.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace hollet::runtime {

struct AutostartRequest {
  bool autostart = false;
  std::vector<std::string> commandline;  // what the session starts at login
  std::string reason;                    // shown to the user when the portal asks
  std::chrono::milliseconds timeout{60'000};
};

// Whether the portal granted autostart. A refusal, a cancelled dialog or a request the portal
// ended otherwise is false; no portal on the bus, a failed call or no answer within the
// timeout is an error text.
std::expected<bool, std::string> request_autostart(const AutostartRequest& request);

}  // namespace hollet::runtime
