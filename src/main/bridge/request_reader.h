// Reading one HTTP/1.1 request from a connection. Framing is a pure function over the bytes
// received so far (so it can be fuzzed and tested without sockets): it finds the head's blank
// line, checks the head and its Content-Length and says whether the request is complete. The
// complete request is decoded as UTF-8 (invalid sequences become U+FFFD) and split into request
// line, headers and body. Nothing else of HTTP is interpreted here.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hollet::bridge {

inline constexpr std::size_t kReadChunkBytes = 8'192;
inline constexpr std::size_t kMaxIncompleteHeadBytes = 65'536;
inline constexpr std::size_t kMaxRequestBytes = 524'288;
inline constexpr std::chrono::milliseconds kReadTimeout{2'000};

using RequestHeader = std::pair<std::string, std::string>;

struct BridgeRequest {
  std::string method;
  std::string path;
  std::vector<RequestHeader> headers;  // names lower-cased, values trimmed, arrival order
  std::string body;

  // The first header with exactly this lower-case name.
  const std::string* header(std::string_view name) const;
};

enum class FrameState { NeedMore, Complete, Bad };

struct Frame {
  FrameState state = FrameState::NeedMore;
  std::size_t length = 0;  // the request's length when Complete
};

Frame frame_bridge_request(std::string_view received);

// One head line as a header: nothing when it holds no ':'.
std::optional<RequestHeader> next_request_header(std::string_view line);
std::vector<RequestHeader> parse_request_headers(const std::vector<std::string_view>& lines);

// The complete request's bytes (exactly the framed length) as a BridgeRequest.
BridgeRequest split_bridge_request(std::string_view request_bytes);

// Reads one request from a connected socket; nothing when it is unreadable or breaks a limit.
std::optional<BridgeRequest> read_bridge_request(int socket_fd, std::chrono::milliseconds read_timeout = kReadTimeout);

}  // namespace hollet::bridge
