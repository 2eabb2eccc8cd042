// Page message reading. The repair pass walks the text once: inside strings it rewrites a
// \uD800-\uDBFF escape not followed by a \uDC00-\uDFFF escape (and a lone low one) to
// \uFFFD; everywhere it replaces bytes that do not form UTF-8 with U+FFFD. Then the JSON
// parser sees only well-formed input.
#include "page_message.h"

#include <optional>

#include "base/utf8.h"

namespace hollet::runtime {
namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
        else return std::nullopt;
    }
    return value;
}

}  // namespace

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
            if (*unit >= 0xDC00 && *unit <= 0xDFFF) out.append("\\uFFFD");
            else out.append(text.substr(i, 6));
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
    if (args == value->end() || args->is_null()) message.args = nlohmann::json::object();
    else if (args->is_object()) message.args = std::move(*args);
    else return std::unexpected(PageMessageError{message.id, "command arguments must be an object"});
    return message;
}

}  // namespace hollet::runtime
