// Reading the messages page scripts post to the runtime: {"id": n, "cmd": "...", "args": {}}.
// Text from a page may carry lone UTF-16 surrogates (as \uD800 escapes) or ill-formed UTF-8;
// both read as U+FFFD instead of failing the whole call.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hollet::runtime {

struct PageMessage {
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json args;  // always an object
  // JSON pointers into `args` of object members whose key came more than once (args keeps
  // the last value); readers that refuse repeated keys check here.
  std::vector<std::string> repeated_members;
};

// The JSON text with lone surrogate escapes replaced by \uFFFD and ill-formed UTF-8
// sequences replaced by U+FFFD.
std::string repair_json_text(std::string_view text);

struct PageMessageError {
  std::optional<std::uint64_t> id;  // known when the message carried a usable id
  std::string text;
};

std::expected<PageMessage, PageMessageError> parse_page_message(std::string_view text);

// Parses JSON text after repair_json_text; the parser's message on failure.
std::expected<nlohmann::json, std::string> parse_page_json(std::string_view text);

// Every member of well-formed JSON text whose key its object already had, in text order;
// empty when the text does not parse.
std::vector<nlohmann::json::json_pointer> repeated_members(std::string_view text);

}  // namespace hollet::runtime
