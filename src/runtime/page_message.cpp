// Page message reading. The repair pass walks the text once: inside strings it rewrites a
// \uD800-\uDBFF escape not followed by a \uDC00-\uDFFF escape (and a lone low one) to
// \uFFFD; everywhere it replaces bytes that do not form UTF-8 with U+FFFD. Then the JSON
// parser sees only well-formed input.
#include "page_message.h"

#include <optional>
#include <set>
#include <vector>

#include "base/utf8.h"

namespace hollet::runtime {
namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= unsigned(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// Notes every object member whose key was already given in the same object. The DOM parser
// keeps the last value silently; readers that must refuse repeats look at this list.
class RepeatFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<nlohmann::json::json_pointer> repeated;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    auto& frame = frames_.back();
    frame.key = key;
    if (!frame.keys.insert(key).second) repeated.push_back(path() / key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    bool object = false;
    std::size_t index = 0;
    std::string key;
    std::set<std::string> keys;
  };
  std::vector<Frame> frames_;

  // The pointer of the container on top of the stack.
  nlohmann::json::json_pointer path() const {
    nlohmann::json::json_pointer out;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      if (frames_[i].object)
        out /= frames_[i].key;
      else
        out /= frames_[i].index;
    }
    return out;
  }
  bool value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }
  bool open(bool object) {
    frames_.push_back(Frame{object, 0, {}, {}});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return value();
  }
};

}  // namespace

std::vector<nlohmann::json::json_pointer> repeated_members(std::string_view text) {
  RepeatFinder finder;
  if (!nlohmann::json::sax_parse(text, &finder)) return {};
  return std::move(finder.repeated);
}

std::string repair_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != 'u') {
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      auto unit = hex4(text, i + 2);
      if (!unit) {  // malformed escape: leave it for the parser to reject
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      if (*unit >= 0xD800 && *unit <= 0xDBFF) {
        std::optional<unsigned> next;
        if (i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') next = hex4(text, i + 8);
        if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
          out.append(text.substr(i, 12));
          i += 12;
        } else {
          out.append("\\uFFFD");
          i += 6;
        }
        continue;
      }
      if (*unit >= 0xDC00 && *unit <= 0xDFFF)
        out.append("\\uFFFD");
      else
        out.append(text.substr(i, 6));
      i += 6;
      continue;
    }
    // Each byte that does not start a whole sequence becomes one U+FFFD of its own.
    auto unit = base::decode_utf8_at(text, i);
    if (!unit.valid) {
      out.append(base::kReplacementUtf8);
      ++i;
    } else {
      out.append(text.substr(i, unit.length));
      i += unit.length;
    }
  }
  return out;
}

std::expected<nlohmann::json, std::string> parse_page_json(std::string_view text) {
  // The parser would skip a byte-order mark; a message is one JSON value and nothing else.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("the message is not valid JSON"));
  auto repaired = repair_json_text(text);
  auto value = nlohmann::json::parse(repaired, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string("the message is not valid JSON"));
  return value;
}

std::expected<PageMessage, PageMessageError> parse_page_message(std::string_view text) {
  auto value = parse_page_json(text);
  if (!value) return std::unexpected(PageMessageError{std::nullopt, value.error()});
  if (!value->is_object()) return std::unexpected(PageMessageError{std::nullopt, "the message is not an object"});
  auto id = value->find("id");
  if (id == value->end() || !id->is_number_unsigned())
    return std::unexpected(PageMessageError{std::nullopt, "the message has no call id"});
  PageMessage message;
  message.id = id->get<std::uint64_t>();
  auto cmd = value->find("cmd");
  if (cmd == value->end() || !cmd->is_string())
    return std::unexpected(PageMessageError{message.id, "the message names no command"});
  message.command = cmd->get<std::string>();
  auto args = value->find("args");
  if (args == value->end() || args->is_null())
    message.args = nlohmann::json::object();
  else if (args->is_object())
    message.args = std::move(*args);
  else
    return std::unexpected(PageMessageError{message.id, "command arguments must be an object"});
  // Pointers into the argument object; repeats elsewhere in the message do not matter.
  if (!message.args.empty())
    for (auto& pointer : repeated_members(repair_json_text(text))) {
      auto relative = pointer.to_string();
      if (relative.starts_with("/args/")) message.repeated_members.push_back(relative.substr(5));
    }
  return message;
}

}  // namespace hollet::runtime
