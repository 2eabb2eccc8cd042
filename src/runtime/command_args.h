// Taking a page call's arguments by key and kind. Each failure is the argument error that
// reaches the page as text: it names the key and the command and gives the reason
// ("missing required key" or the kind that was expected and what was found).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::runtime {

struct Invoke;

// "invalid args `key` for command `command`: " + reason
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

std::expected<std::string, std::string> arg_text(const Invoke& invoke, std::string_view key);
// Missing or null gives none.
std::expected<std::optional<std::string>, std::string> arg_optional_text(const Invoke& invoke,
                                                                         std::string_view key);
std::expected<bool, std::string> arg_bool(const Invoke& invoke, std::string_view key);
// Any JSON value, null included; only a missing key is an error.
std::expected<nlohmann::json, std::string> arg_json(const Invoke& invoke, std::string_view key);
// A JSON array (elements unchecked).
std::expected<nlohmann::json, std::string> arg_array(const Invoke& invoke, std::string_view key);

}  // namespace hollet::runtime
