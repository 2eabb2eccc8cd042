// The envelope gate for website commands. parse_bridge_message turns one parsed request body (or
// one stored queue item) into the message to keep: a protocol-1 message is returned unchanged, a
// bare command (no `protocolVersion`) comes back inside a legacy wrapper built here. Anything else
// is refused with one of three codes that the route maps to HTTP statuses.
//
// The website's origin is passed in by the caller (it is configuration, not a literal here): the
// command check needs the website's host for simulator addresses.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::bridge {

inline constexpr std::uint64_t kBridgeProtocolVersion = 1;
inline constexpr std::string_view kWebsiteMessageSource = "norvessa-web";
inline constexpr std::string_view kLegacyMessageSource = "legacy-web";
inline constexpr std::string_view kLegacyMessageIdPrefix = "legacy-";
inline constexpr std::size_t kMessageIdMaxBytes = 100;

enum class MessageRefusal {
  ProtocolVersion,  // "protocol-version": 426
  Message,          // "message": 422, bad envelope or not an object
  Command,          // "command": 422, the command failed validate_bridge_command
};

// The refusal's code text: "protocol-version", "message" or "command".
std::string_view refusal_code(MessageRefusal refusal);

// What the legacy wrapper reads: the wall clock (milliseconds since 1970, 0 before) and one
// random 32-bit value per wrapping. Tests substitute both.
struct LegacyWrapSources {
  std::function<std::uint64_t()> unix_time_ms;
  std::function<std::uint32_t()> random_u32;
};

// The production sources: the system clock and a per-thread seeded engine.
const LegacyWrapSources& default_legacy_wrap_sources();

// Milliseconds since 1970-01-01 UTC of a clock reading; 0 when it lies before 1970.
std::uint64_t unix_time_ms_of(std::chrono::system_clock::time_point when);

// 1 to 100 bytes of UTF-8, no control character (U+0000..U+001F, U+007F..U+009F).
bool is_valid_message_id(std::string_view text);

// The single gate for a message. Takes the value (the caller gives it up) and returns the message
// to store, or the refusal. `website_origin` is the configured origin, e.g. "https://norvessa.example".
std::expected<nlohmann::json, MessageRefusal> parse_bridge_message(nlohmann::json value,
                                                                   std::string_view website_origin);
std::expected<nlohmann::json, MessageRefusal> parse_bridge_message(nlohmann::json value,
                                                                   std::string_view website_origin,
                                                                   const LegacyWrapSources& sources);

}  // namespace hollet::bridge
