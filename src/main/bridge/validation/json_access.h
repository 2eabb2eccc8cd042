// Small read-only helpers shared by the validators: member look-up without building a key string,
// a string member's bytes and word-list membership.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::bridge::detail {

inline const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The bytes of a value already known to be a string.
inline std::string_view text_of(const nlohmann::json& value) { return value.get_ref<const std::string&>(); }

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

template <std::size_t N>
bool is_text_one_of(const nlohmann::json* value, const std::array<std::string_view, N>& words) {
  return value != nullptr && value->is_string() && is_one_of(text_of(*value), words);
}

}  // namespace hollet::bridge::detail
