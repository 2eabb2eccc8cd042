// A command's arguments as one typed record.
//
// A command's row in the table lists its fields in the order they are taken, each a kind and
// the key the page sends: arg::Text<"contents">. The registry fills the record from the call
// once, stopping at the first field that cannot be taken (that field's argument error answers
// the call), and the body reads the fields by key: args.get<"contents">(). Asking for a key the
// row does not list does not compile.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "main/bridge/bridge_state.h"
#include "main/commands/command_args.h"
#include "main/shell/shared_flags.h"
#include "runtime/app.h"

namespace hollet {

enum class CommandId;  // the 24 commands, in the table's order (command_table.h)

// A field's key, and whether a body reads it: every field but the application, which each
// body is handed itself.
struct ArgEntry {
  std::string_view key;
  bool readable = true;
};

// A text given as a template argument: an argument's key or a command's name.
template <std::size_t N>
struct FixedString {
  char bytes[N]{};
  consteval FixedString(const char (&text)[N]) { std::copy_n(text, N, bytes); }
  constexpr std::string_view view() const { return {bytes, N - 1}; }
};

// The call a record is taken from, as the runtime delivered it.
struct ArgSource {
  std::string_view command;
  runtime::App& app;
  const runtime::Invoke& invoke;
};

// The kinds of field. Each knows its key, how to take its value from a call and how a body
// reads it.
namespace arg {

template <FixedString Key>
struct CallingWindow {
  static constexpr ArgEntry entry{Key.view()};
  using Stored = std::optional<runtime::Window>;
  static ArgResult<Stored> take(const ArgSource& call) { return Stored(call.invoke.window); }
  static const runtime::Window& read(const Stored& value) { return *value; }
};

// Every body is handed the application; this field only keeps its place in the order.
template <FixedString Key>
struct App {
  static constexpr ArgEntry entry{Key.view(), false};
  using Stored = std::monostate;
  static ArgResult<Stored> take(const ArgSource&) { return Stored{}; }
};

template <FixedString Key, class T>
struct SharedState {
  static constexpr ArgEntry entry{Key.view()};
  using Stored = std::shared_ptr<T>;
  static ArgResult<Stored> take(const ArgSource& call) {
    Stored value = call.app.state<T>();
    if (!value)
      return std::unexpected(argument_error(
          call.command, Key.view(), "the shared state " + runtime::type_name(typeid(T)) + " is not registered"));
    return value;
  }
  static T& read(const Stored& value) { return *value; }
};

template <FixedString Key>
using State = SharedState<Key, bridge::BridgeState>;
template <FixedString Key>
using Tray = SharedState<Key, TraySettings>;
template <FixedString Key>
using Lock = SharedState<Key, WindowLockState>;

// A member of the JSON arguments, taken by one of command_args.h's functions.
template <FixedString Key, class T, ArgResult<T> (*TakeMember)(const Json&, std::string_view, std::string_view)>
struct Member {
  static constexpr ArgEntry entry{Key.view()};
  using Stored = T;
  static ArgResult<T> take(const ArgSource& call) { return TakeMember(call.invoke.args, call.command, Key.view()); }
  static const T& read(const T& value) { return value; }
};

template <FixedString Key>
using Text = Member<Key, std::string, take_text>;
template <FixedString Key>
using OptionalText = Member<Key, std::optional<std::string>, take_optional_text>;
template <FixedString Key>
using Bool = Member<Key, bool, take_bool>;
template <FixedString Key>
using JsonValue = Member<Key, Json, take_json_value>;
template <FixedString Key>
using Results = Member<Key, std::vector<CommandResult>, take_results>;

// A shape also refuses a field that the page's text gave twice.
template <FixedString Key>
struct Shape {
  static constexpr ArgEntry entry{Key.view()};
  using Stored = HudShape;
  static ArgResult<HudShape> take(const ArgSource& call) {
    return take_shape(call.invoke.args, call.command, Key.view(), call.invoke.repeated_members);
  }
  static const HudShape& read(const HudShape& value) { return value; }
};

}  // namespace arg

// The arguments of the command `Id`: one value per field, read by key.
template <CommandId Id, class... Fields>
class CommandArgs {
 public:
  static constexpr CommandId command = Id;
  // The fields' entries, in the order they are taken.
  static constexpr std::array<ArgEntry, sizeof...(Fields)> entries{Fields::entry...};

  // Whether a body can read the field `key`.
  static consteval bool has(std::string_view key) {
    return std::ranges::any_of(entries, [key](const ArgEntry& entry) { return entry.key == key && entry.readable; });
  }

  template <FixedString Key>
  requires(has(Key.view())) decltype(auto) get() const {
    constexpr std::size_t i = index_of<Key>();
    return Field<i>::read(std::get<i>(values_));
  }

  // Fills one field by hand, for callers that run a body without a page call.
  template <FixedString Key, class Value>
  requires(has(Key.view())) void set(Value&& value) { std::get<index_of<Key>()>(values_) = std::forward<Value>(value); }

  const std::string& caller() const requires(has("window")) { return get<"window">().label(); }

  // Takes the fields from the call in order; the first that cannot be taken gives the error.
  static std::expected<CommandArgs, std::string> take(const ArgSource& call) {
    CommandArgs args;
    std::string error;
    if (!args.take_fields(call, error, std::index_sequence_for<Fields...>{})) return std::unexpected(std::move(error));
    return args;
  }

 private:
  template <std::size_t I>
  using Field = std::tuple_element_t<I, std::tuple<Fields...>>;

  template <FixedString Key>
  static consteval std::size_t index_of() {
    std::size_t i = 0;
    while (entries[i].key != Key.view()) ++i;
    return i;
  }

  // && stops at the first field that fails: later fields are not looked at.
  template <std::size_t... I>
  bool take_fields(const ArgSource& call, std::string& error, std::index_sequence<I...>) {
    return (take_field<I>(call, error) && ...);
  }

  template <std::size_t I>
  bool take_field(const ArgSource& call, std::string& error) {
    auto value = Field<I>::take(call);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    std::get<I>(values_) = std::move(*value);
    return true;
  }

  std::tuple<typename Fields::Stored...> values_;
};

}  // namespace hollet
