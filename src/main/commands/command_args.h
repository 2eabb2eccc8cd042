// Taking a page call's arguments out of its JSON object, one key at a time.
//
// Every failure is an argument error naming the key and the command, with the reason: the
// key is missing, or what was found instead of the expected kind. Members the command does
// not take are never looked at. A non-object argument value has no members at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hud_shape/hud_shape.h"

namespace hollet {

using Json = nlohmann::json;

struct CommandResult {
  std::string messageId;
  bool applied = false;
  std::optional<std::string> error;
  bool operator==(const CommandResult&) const = default;
};

template <typename T>
using ArgResult = std::expected<T, std::string>;

// "invalid args `key` for command `command`: " + reason
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

ArgResult<std::string> take_text(const Json& args, std::string_view command, std::string_view key);
ArgResult<std::optional<std::string>> take_optional_text(const Json& args, std::string_view command,
                                                         std::string_view key);
ArgResult<bool> take_bool(const Json& args, std::string_view command, std::string_view key);
ArgResult<Json> take_json_value(const Json& args, std::string_view command, std::string_view key);
ArgResult<std::vector<CommandResult>> take_results(const Json& args, std::string_view command, std::string_view key);
// `repeated_members`: JSON pointers into args of keys the page's text gave twice; a shape
// with a field given twice is refused.
ArgResult<HudShape> take_shape(const Json& args, std::string_view command, std::string_view key,
                               const std::vector<std::string>& repeated_members = {});

// A short description of a JSON value for error texts: "a string \"abc\"", "the number 1.5".
std::string describe_json(const Json& value);

}  // namespace hollet
