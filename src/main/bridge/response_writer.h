// The one response of a connection: status line, fixed headers, the CORS block only when the
// request's origin was accepted, then the JSON body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hollet::bridge {

struct BridgeResponse {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> origin;  // the accepted Origin, echoed in the CORS block
};

std::string_view reason_phrase(std::uint16_t status);

std::string format_bridge_response(const BridgeResponse& response);

// Writes the whole response without raising SIGPIPE; a write failure is ignored.
void write_bridge_response(int socket_fd, const BridgeResponse& response);

}  // namespace hollet::bridge
