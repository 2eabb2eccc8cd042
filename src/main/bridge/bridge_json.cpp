// The nesting limit is checked by a pre-scan over the text so that a deeply nested body is
// refused before the parser recurses into it.
#include "main/bridge/bridge_json.h"

#include <chrono>

namespace hollet::bridge {
namespace {

bool nesting_within_limit(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> to_compact_json(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<nlohmann::json, std::string> parse_json_document(std::string_view text) {
  // The parser skips a leading byte-order mark, but these documents allow only spaces, tabs,
  // CR and LF around the one value.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before the value"));
  if (!nesting_within_limit(text)) return std::unexpected(std::string("JSON nested too deeply"));
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false, false);
  if (value.is_discarded()) return std::unexpected(std::string("not one JSON value"));
  return value;
}

std::uint64_t unix_time_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace hollet::bridge
