// The registry the runtime hands every page call to. It matches the name against the 24
// commands, takes the arguments in the table's order, runs the body on the UI thread or the
// worker pool and answers the call once with the body's JSON value or its error text.
//
// Bodies are plain functions over the taken arguments; they never see the raw call. The table
// of bodies is a parameter so tests can watch where and with what a body runs.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "main/bridge/bridge_state.h"
#include "main/command_args.h"
#include "main/command_table.h"
#include "main/shared_flags.h"
#include "runtime/app.h"

namespace hollet {

// Replies keep their members in the order they were built: fixed records in their declared
// order, generic JSON values (already sorted by key) as they are.
using ReplyJson = nlohmann::ordered_json;
using CommandReply = std::expected<ReplyJson, std::string>;

// The arguments of one call, taken before its body runs.
struct TakenArgs {
  using Value = std::variant<std::string, std::optional<std::string>, bool, Json, std::vector<CommandResult>, HudShape>;

  const CommandEntry* entry = nullptr;
  std::optional<runtime::Window> window;  // set when the command takes the calling window
  std::shared_ptr<bridge::BridgeState> state;
  std::shared_ptr<TraySettings> tray;
  std::shared_ptr<WindowLockState> lock;
  std::vector<std::pair<std::string_view, Value>> values;  // page arguments, in table order

  // The page argument with this key; the registry guarantees its presence and kind.
  template <class T>
  const T& get(std::string_view key) const {
    for (const auto& [k, v] : values)
      if (k == key) return std::get<T>(v);
    std::abort();  // a body asked for a key its table row does not have
  }
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  const std::optional<std::string>& optional_text(std::string_view key) const {
    return get<std::optional<std::string>>(key);
  }
  bool flag(std::string_view key) const { return get<bool>(key); }
  const Json& json(std::string_view key) const { return get<Json>(key); }
  const std::vector<CommandResult>& results(std::string_view key) const { return get<std::vector<CommandResult>>(key); }
  const HudShape& shape(std::string_view key) const { return get<HudShape>(key); }
  const std::string& caller() const { return window->label(); }
};

using CommandBody = std::function<CommandReply(runtime::App& app, const TakenArgs& args)>;
using CommandBodies = std::array<CommandBody, kCommandCount>;

// Takes every argument of `entry` from the call, in table order; the first failure is the
// argument error that answers the call.
std::expected<TakenArgs, std::string> take_arguments(const CommandEntry& entry, runtime::App& app,
                                                     const runtime::Invoke& invoke);

// The page-call handler over the given bodies: false for a name that is none of the 24.
runtime::InvokeHandler make_invoke_handler(std::shared_ptr<const CommandBodies> bodies);

// When this environment variable names a file, the program appends one line per page call of
// one of the 24 commands: the calling window's label and the command's name, nothing of the
// arguments or the reply. It lets the end-to-end test see that the page reached the host.
inline constexpr const char* kCommandTraceVariable = "HOLLET_COMMAND_TRACE";
void trace_command_call(std::string_view label, std::string_view command);

// The program's handler, over the real bodies.
bool app_invoke_handler(runtime::App& app, runtime::Invoke& invoke);

}  // namespace hollet
