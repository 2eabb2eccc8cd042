// Argument taking for the command registry. The reasons are written for developers reading
// the page's console; the page never shows them to the player.
#include "main/commands/command_args.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "base/utf8.h"

namespace hollet {
namespace {

// Turns members of a call's JSON arguments into typed values or an error text, without converting
// between kinds. Each take_ function finds its key through member, checks the kind and returns the
// value or an argument_error. Shapes and results are nested, so their readers carry a growing path
// such as `shape.rectangles[1].left` and return a bare reason, which the take_ function wraps once
// with the key and command. Reading stops at the first fault, and no partly read value is
// returned.
constexpr std::size_t kQuotedTextLimit = 40;

void append_part(std::string& out, std::string_view part) { out += part; }
void append_part(std::string& out, std::size_t number) { out += std::to_string(number); }

// Overload resolution picks append_part for each piece: texts go in as views, and counts or
// indexes as decimal digits. The comma fold keeps the pieces in argument order.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (append_part(out, parts), ...);
  return out;
}

// A null pointer means the key is absent or args is not an object. A member holding JSON null
// still gives a valid pointer, which lets callers tell the two apart. The pointer refers into args
// and lives no longer than it.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string missing(std::string_view command, std::string_view key) {
  return argument_error(command, key, cat("missing required key ", key));
}

std::string wrong_kind(std::string_view command, std::string_view key, std::string_view expected, const Json& found) {
  return argument_error(command, key, cat("expected ", expected, ", found ", describe_json(found)));
}

// Cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(const std::string& text, std::size_t limit) {
  // The limit does not count the dots: with a limit of 40, a 40-byte text comes back unchanged,
  // while a 41-byte one becomes at most 40 bytes plus "...".
  if (text.size() <= limit) return text;
  return std::string(base::cut_to_bytes(text, limit)) + "...";
}

// Reads one field of a HudShape or InputRect: a JSON integer in the signed 32-bit range.
// 1.0 and 1e0 are floats to the parser and are refused, as the page never sends them.
std::expected<std::int32_t, std::string> read_i32(const Json& value, std::string_view path) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // This test has to come first because is_number_integer is also true for unsigned values.
  // Reading a number above the signed 64-bit range as int64_t would wrap it, possibly into the
  // accepted range.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // Compared as 64-bit unsigned before narrowing: 2147483647 passes, 2147483648 falls through to
    // the error.
    if (n <= static_cast<std::uint64_t>(kMax)) return static_cast<std::int32_t>(n);
  } else if (value.is_number_integer()) {
    // Negative integers arrive here, as the parser stores them signed; -2147483648 is the lowest
    // one accepted.
    const auto n = value.get<std::int64_t>();
    if (n >= kMin && n <= kMax) return static_cast<std::int32_t>(n);
  }
  // Reached by integers out of range as well as by floats, strings and other kinds; describe_json
  // puts the found value in the text.
  return std::unexpected(cat(path, ": expected a 32-bit integer, found ", describe_json(value)));
}

// Object form with exactly the named keys required (others ignored), or array form with
// exactly as many elements as there are names.
// Where a record's fields sit: the JSON pointer of the record and the keys the page's text
// gave more than once (the parsed value kept only the last).
struct Repeats {
  // Held by reference, so the list must outlive this record and every child made from it.
  const std::vector<std::string>& pointers;
  std::string at;
  // With `at` "/shape" and field "width" this looks for "/shape/width". Building the pointer
  // through json_pointer escapes `/` and `~` in a key, so the text matches pointers written in the
  // standard form.
  bool has(std::string_view field) const {
    auto pointer = (Json::json_pointer(at) / std::string(field)).to_string();
    return std::find(pointers.begin(), pointers.end(), pointer) != pointers.end();
  }
  Repeats child(std::string_view field) const {
    return {pointers, (Json::json_pointer(at) / std::string(field)).to_string()};
  }
  // Array elements are addressed by number: "/shape/rectangles" and index 1 give
  // "/shape/rectangles/1".
  Repeats child(std::size_t index) const { return {pointers, (Json::json_pointer(at) / index).to_string()}; }
};

// Returns the N integers in the order of `names`, whichever form the page used, so callers can
// assign them by position. Object members outside `names` are ignored, but an array must have
// exactly N elements.
template <std::size_t N>
std::expected<std::array<std::int32_t, N>, std::string> read_i32_record(const Json& value,
                                                                        const std::array<std::string_view, N>& names,
                                                                        std::string_view type_name,
                                                                        std::string_view path, const Repeats& repeats) {
  std::array<std::int32_t, N> out{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto it = value.find(names[i]);
      if (it == value.end()) return std::unexpected(cat(path, ": missing field `", names[i], "` of ", type_name));
      // The parsed object holds just the last of the repeated values, so the repetition can be
      // seen only in the recorded pointers. It is checked before the value is read, and so is
      // reported even when that value is fine.
      if (repeats.has(names[i])) return std::unexpected(cat(path, ": duplicate field `", names[i], "` of ", type_name));
      auto n = read_i32(*it, cat(path, ".", names[i]));
      if (!n) return std::unexpected(n.error());
      out[i] = *n;
    }
    return out;
  }
  if (value.is_array()) {
    // Checked before indexing, since value[i] on a const array does no bounds check. No repeat
    // check is needed here, because elements have no keys.
    if (value.size() != N)
      return std::unexpected(
          cat(path, ": expected ", type_name, " with ", N, " elements, found an array of ", value.size()));
    for (std::size_t i = 0; i < N; ++i) {
      auto n = read_i32(value[i], cat(path, "[", i, "]"));
      if (!n) return std::unexpected(n.error());
      out[i] = *n;
    }
    return out;
  }
  return std::unexpected(cat(path, ": expected ", type_name, ", found ", describe_json(value)));
}

std::expected<std::vector<InputRect>, std::string> read_rectangles(const Json& value, std::string_view path,
                                                                   const Repeats& repeats) {
  if (!value.is_array()) return std::unexpected(cat(path, ": expected a sequence, found ", describe_json(value)));
  static constexpr std::array<std::string_view, 4> kNames = {"left", "top", "right", "bottom"};
  std::vector<InputRect> rects;
  rects.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The text path and the repeat pointer advance together, so a fault in the second rectangle is
    // reported under `[1]` and its repeated keys are looked up under "/1".
    auto fields = read_i32_record(value[i], kNames, "struct InputRect", cat(path, "[", i, "]"), repeats.child(i));
    if (!fields) return std::unexpected(fields.error());
    // The values come back in kNames order, so that order must agree with the order in which
    // InputRect is initialised here.
    rects.push_back({(*fields)[0], (*fields)[1], (*fields)[2], (*fields)[3]});
  }
  return rects;
}

std::expected<HudShape, std::string> read_shape(const Json& value, std::string_view path, const Repeats& repeats) {
  const Json* width = nullptr;
  const Json* height = nullptr;
  const Json* rectangles = nullptr;
  if (value.is_object()) {
    // Presence and repetition of the three fields are settled before any value is read, so a
    // missing `rectangles` is reported ahead of a badly typed `width`. The const operator[] below
    // also depends on this, as it must not be given an absent key.
    for (std::string_view name : {"width", "height", "rectangles"}) {
      if (!value.contains(name)) return std::unexpected(cat(path, ": missing field `", name, "` of struct HudShape"));
      if (repeats.has(name)) return std::unexpected(cat(path, ": duplicate field `", name, "` of struct HudShape"));
    }
    width = &value["width"];
    height = &value["height"];
    rectangles = &value["rectangles"];
  } else if (value.is_array()) {
    if (value.size() != 3)
      return std::unexpected(cat(path, ": expected struct HudShape with 3 elements, found an array of ", value.size()));
    // The array form is positional: [300, 80, []] means width 300, height 80 and no rectangles.
    width = &value[0];
    height = &value[1];
    rectangles = &value[2];
  } else {
    return std::unexpected(cat(path, ": expected struct HudShape, found ", describe_json(value)));
  }
  HudShape shape;
  auto w = read_i32(*width, cat(path, ".width"));
  if (!w) return std::unexpected(w.error());
  auto h = read_i32(*height, cat(path, ".height"));
  if (!h) return std::unexpected(h.error());
  // Error texts say `.rectangles` for both forms, but the repeat pointers follow the page's actual
  // JSON. In array form the rectangles sit at index 2, so a pointer built from the name would
  // match nothing.
  auto rects = read_rectangles(*rectangles, cat(path, ".rectangles"),
                               value.is_object() ? repeats.child("rectangles") : repeats.child(2));
  if (!rects) return std::unexpected(rects.error());
  shape.width = *w;
  shape.height = *h;
  shape.rectangles = std::move(*rects);
  return shape;
}

// `messageId` and `applied` are required; other members are ignored, apart from `error`. A key
// given twice is not noticed here, since no repeat list is passed in, and the parsed value is used
// as it stands.
std::expected<CommandResult, std::string> read_result(const Json& value, std::string_view path) {
  if (!value.is_object())
    return std::unexpected(cat(path, ": expected struct CommandResult, found ", describe_json(value)));
  CommandResult result;
  auto id = value.find("messageId");
  if (id == value.end()) return std::unexpected(cat(path, ": missing field `messageId`"));
  if (!id->is_string()) return std::unexpected(cat(path, ".messageId: expected a string, found ", describe_json(*id)));
  result.messageId = id->get<std::string>();
  auto applied = value.find("applied");
  if (applied == value.end()) return std::unexpected(cat(path, ": missing field `applied`"));
  if (!applied->is_boolean())
    return std::unexpected(cat(path, ".applied: expected a boolean, found ", describe_json(*applied)));
  result.applied = applied->get<bool>();
  auto error = value.find("error");
  // A null error counts the same as an absent one and leaves result.error empty; an empty string
  // is kept as an error.
  if (error != value.end() && !error->is_null()) {
    if (!error->is_string())
      return std::unexpected(cat(path, ".error: expected a string, found ", describe_json(*error)));
    result.error = error->get<std::string>();
  }
  return result;
}

}  // namespace

// A missing `contents` for save_backup reads: invalid args `contents` for command `save_backup`:
// missing required key contents.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  // One wording for every argument error the page can see.
  return cat("invalid args `", key, "` for command `", command, "`: ", reason);
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "the boolean true" : "the boolean false";
    case Json::value_t::string:
      // Cutting comes before dump, so the limit applies to the text's own bytes and no escape
      // sequence is split. dump then adds the quotes and escapes; it throws on invalid UTF-8,
      // which is why the cut must not leave half a character.
      return cat("the string ", Json(cut_utf8(value.get<std::string>(), kQuotedTextLimit)).dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return cat("the integer ", value.dump());
    case Json::value_t::number_float:
      return cat("the number ", value.dump());
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a value of unknown kind";
  }
}

// An empty string is accepted; numbers and null are refused, not turned into text.
ArgResult<std::string> take_text(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = member(args, key);
  if (!value) return std::unexpected(missing(command, key));
  if (!value->is_string()) return std::unexpected(wrong_kind(command, key, "a string", *value));
  return value->get<std::string>();
}

ArgResult<std::optional<std::string>> take_optional_text(const Json& args, std::string_view command,
                                                         std::string_view key) {
  const Json* value = member(args, key);
  // An absent key and an explicit null both succeed with no value, so the body cannot tell them
  // apart. Any other kind that is not a string is still an error.
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(wrong_kind(command, key, "a string or null", *value));
  return std::optional<std::string>{value->get<std::string>()};
}

ArgResult<bool> take_bool(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = member(args, key);
  if (!value) return std::unexpected(missing(command, key));
  if (!value->is_boolean()) return std::unexpected(wrong_kind(command, key, "a boolean", *value));
  return value->get<bool>();
}

// Only absence fails. A JSON null is a found member and is returned as a null value, copied out of
// args.
ArgResult<Json> take_json_value(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = member(args, key);
  if (!value) return std::unexpected(missing(command, key));
  return *value;
}

ArgResult<std::vector<CommandResult>> take_results(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = member(args, key);
  if (!value) return std::unexpected(missing(command, key));
  if (!value->is_array()) return std::unexpected(wrong_kind(command, key, "a sequence", *value));
  std::vector<CommandResult> results;
  results.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    // One bad element refuses the whole list, with its place in the text, such as
    // `results[2].applied`. An empty array gives an empty vector.
    auto result = read_result((*value)[i], cat(key, "[", i, "]"));
    if (!result) return std::unexpected(argument_error(command, key, result.error()));
    results.push_back(std::move(*result));
  }
  return results;
}

ArgResult<HudShape> take_shape(const Json& args, std::string_view command, std::string_view key,
                               const std::vector<std::string>& repeated_members) {
  const Json* value = member(args, key);
  if (!value) return std::unexpected(missing(command, key));
  // The key starts two parallel locations: plain text for error messages and an escaped pointer
  // from the root of args for the repeat lookup. The pointers in repeated_members must therefore
  // be relative to args as well.
  auto shape =
      read_shape(*value, key, Repeats{repeated_members, (Json::json_pointer() / std::string(key)).to_string()});
  if (!shape) return std::unexpected(argument_error(command, key, shape.error()));
  return shape;
}

}  // namespace hollet
