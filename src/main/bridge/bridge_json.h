// JSON as the bridge writes and reads it. Generic values are nlohmann::json, whose objects keep
// their members sorted by key in byte order, so a compact dump is already in the order every
// reply and file needs; non-ASCII characters are written as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::bridge {

// Deepest nesting of arrays and objects accepted in a posted body.
inline constexpr std::size_t kMaxJsonNesting = 127;

// Compact text; the error is the writer's text (for instance on invalid UTF-8 in a string).
std::expected<std::string, std::string> to_compact_json(const nlohmann::json& value);

// One JSON value with only spaces, tabs, CRs and LFs around it, at most kMaxJsonNesting deep;
// nothing otherwise.
std::expected<nlohmann::json, std::string> parse_json_document(std::string_view text);

std::uint64_t unix_time_ms();

}  // namespace hollet::bridge
