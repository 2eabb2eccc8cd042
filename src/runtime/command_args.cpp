// Argument taking for page calls. Error texts name the key and the command and say what
// was wrong, in one form for every command.
#include "command_args.h"

#include "app.h"

namespace hollet::runtime {
namespace {

// Looks up one argument of a page call by key, checks its JSON kind and hands back a copy of the
// value or an error text. Except for optional text, the readers share member() for the lookup.
// Kind mismatches go through wrong_kind(), and both kinds of failure take their wording from
// argument_error(), so the message form is set in one place.
std::string kind_of(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "a boolean";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::object: return "an object";
        // Signed, unsigned and floating-point values are separate kinds in the library; 3, -3 and
        // 3.5 all end here.
        default: return "a number";
    }
}

// The pointer refers into invoke.args, so it holds only while those arguments stay unchanged. A
// key whose value is null counts as present.
std::expected<const nlohmann::json*, std::string> member(const Invoke& invoke, std::string_view key) {
    auto found = invoke.args.find(std::string(key));
    if (found == invoke.args.end())
        return std::unexpected(argument_error(invoke.command, key, "missing required key " + std::string(key)));
    return &*found;
}

// For the number 5 under key title of command rename, expecting "a string", the result is "invalid
// args `title` for command `rename`: invalid type: a number, expected a string".
std::string wrong_kind(const Invoke& invoke, std::string_view key, const nlohmann::json& value,
                       std::string_view expected) {
    return argument_error(invoke.command, key,
                          "invalid type: " + kind_of(value) + ", expected " + std::string(expected));
}

}  // namespace

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::expected<std::string, std::string> arg_text(const Invoke& invoke, std::string_view key) {
    auto value = member(invoke, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(wrong_kind(invoke, key, **value, "a string"));
    return (*value)->get<std::string>();
}

// Does its own lookup because member() would turn absence into an error. An empty string is still
// a value, not none.
std::expected<std::optional<std::string>, std::string> arg_optional_text(const Invoke& invoke, std::string_view key) {
    auto found = invoke.args.find(std::string(key));
    if (found == invoke.args.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return std::unexpected(wrong_kind(invoke, key, *found, "a string"));
    return std::optional<std::string>(found->get<std::string>());
}

// No coercion: 0, 1 and the string "true" are refused.
std::expected<bool, std::string> arg_bool(const Invoke& invoke, std::string_view key) {
    auto value = member(invoke, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return std::unexpected(wrong_kind(invoke, key, **value, "a boolean"));
    return (*value)->get<bool>();
}

std::expected<nlohmann::json, std::string> arg_json(const Invoke& invoke, std::string_view key) {
    auto value = member(invoke, key);
    if (!value) return std::unexpected(value.error());
    return **value;
}

// An empty array passes; an object is refused, with "a sequence" as the expected kind.
std::expected<nlohmann::json, std::string> arg_array(const Invoke& invoke, std::string_view key) {
    auto value = member(invoke, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array()) return std::unexpected(wrong_kind(invoke, key, **value, "a sequence"));
    return **value;
}

}  // namespace hollet::runtime
