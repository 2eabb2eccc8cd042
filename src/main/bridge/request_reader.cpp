/*
 * Turns the byte stream of a connected socket into one BridgeRequest. read_bridge_request appends
 * each received chunk to a buffer and hands the whole buffer to frame_bridge_request, which keeps
 * no state between calls and answers that more is needed, that the request is complete or that it
 * must be dropped. Once complete, exactly the framed bytes go to split_bridge_request, which
 * relies on the framing having checked the head.
 */
#include "main/bridge/request_reader.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>

#include "base/utf8.h"

namespace hollet::bridge {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Lines split at LF, one CR before each LF removed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    // A CR is removed only from a line that an LF ended. The last piece is pushed even when empty,
    // so the result always has at least one line, which split_bridge_request needs for its front()
    // call.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) return lines;
    start = lf + 1;
  }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Digits with one optional leading '+', fitting in 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t parsed = 0;
  // from_chars reports a number beyond 64 bits as an error, so it is refused rather than wrapped.
  // "+12" gives 12, while "-1", "1 2" and a lone "+" have already been refused above.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return parsed;
}

// The first Content-Length of the head (0 without one); nothing when that value is malformed.
std::optional<std::uint64_t> content_length_of(std::string_view head) {
  const auto lines = split_lines(head);
  // Counting starts at 1 because entry 0 is the request line, whose target may hold a colon too.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (!equals_ignoring_ascii_case(base::trim_unicode_whitespace(lines[i].substr(0, colon)), "content-length")) {
      continue;
    }
    return parse_content_length(base::trim_unicode_whitespace(lines[i].substr(colon + 1)));
  }
  return 0;
}

}  // namespace

const std::string* BridgeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

Frame frame_bridge_request(std::string_view received) {
  if (received.size() < kHeadEnd.size()) return {};
  const std::size_t head_end = received.find(kHeadEnd);
  if (head_end == std::string_view::npos) {
    return received.size() > kMaxIncompleteHeadBytes ? Frame{FrameState::Bad} : Frame{};
  }
  const std::string_view head = received.substr(0, head_end);
  // Valid UTF-8 here means that the later lossy decoding leaves the head unchanged and finds the
  // blank line at the same place; only the body can be altered.
  if (!base::is_valid_utf8(head)) return {FrameState::Bad};
  const auto content_length = content_length_of(head);
  if (!content_length) return {FrameState::Bad};
  const std::uint64_t head_part = head_end + kHeadEnd.size();
  // The check comes before the addition, which could wrap: with a head part of 40, a
  // Content-Length of 2^64 - 1 would give a length of 39 and pass the size limit.
  if (*content_length > std::numeric_limits<std::uint64_t>::max() - head_part) return {FrameState::Bad};
  const std::uint64_t length = head_part + *content_length;
  if (length > kMaxRequestBytes) return {FrameState::Bad};
  if (received.size() < length) return {};
  return {FrameState::Complete, static_cast<std::size_t>(length)};
}

std::optional<RequestHeader> next_request_header(std::string_view line) {
  // Only the first colon splits, so "Host: localhost:80" becomes "host" and "localhost:80".
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string name(base::trim_unicode_whitespace(line.substr(0, colon)));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return RequestHeader{std::move(name), std::string(base::trim_unicode_whitespace(line.substr(colon + 1)))};
}

std::vector<RequestHeader> parse_request_headers(const std::vector<std::string_view>& lines) {
  std::vector<RequestHeader> headers;
  headers.reserve(4);
  for (const auto line : lines) {
    if (auto header = next_request_header(line)) headers.push_back(std::move(*header));
  }
  return headers;
}

BridgeRequest split_bridge_request(std::string_view request_bytes) {
  const std::string text = base::decode_utf8_lossy(request_bytes);
  const std::size_t head_end = text.find(kHeadEnd);
  const std::string_view all(text);
  const std::string_view head = all.substr(0, head_end);
  BridgeRequest request;
  if (head_end != std::string_view::npos) request.body = std::string(all.substr(head_end + kHeadEnd.size()));
  auto lines = split_lines(head);
  const auto tokens = base::split_unicode_whitespace(lines.front());
  if (!tokens.empty()) request.method = std::string(tokens[0]);
  if (tokens.size() > 1) request.path = std::string(tokens[1]);
  lines.erase(lines.begin());
  request.headers = parse_request_headers(lines);
  return request;
}

std::optional<BridgeRequest> read_bridge_request(int socket_fd, std::chrono::milliseconds read_timeout) {
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(read_timeout.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((read_timeout.count() % 1000) * 1000);
  (void)::setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  std::string received;
  received.reserve(kReadChunkBytes);
  char chunk[kReadChunkBytes];
  for (;;) {
    const ssize_t n = ::recv(socket_fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before the request was complete, and a negative value covers the
    // receive timeout set above as well as other errors.
    if (n <= 0) return std::nullopt;
    received.append(chunk, static_cast<std::size_t>(n));
    const Frame frame = frame_bridge_request(received);
    if (frame.state == FrameState::Bad) return std::nullopt;
    if (frame.state == FrameState::Complete) {
      // Bytes beyond the framed length are cut off, so they do not end up in the body.
      return split_bridge_request(std::string_view(received).substr(0, frame.length));
    }
  }
}

}  // namespace hollet::bridge
