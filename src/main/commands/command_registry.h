// The registry the runtime hands every page call to. It matches the name against the 24
// commands, takes the command's argument record from the call, runs the body on the UI thread
// or the worker pool and answers the call once with the body's JSON value or its error text.
//
// Bodies are plain functions over their argument record; they never see the raw call. The
// bodies are a parameter so tests can watch where and with what a body runs.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "main/commands/command_table.h"
#include "runtime/app.h"

namespace hollet {

// Replies keep their members in the order they were built: fixed records in their declared
// order, generic JSON values (already sorted by key) as they are.
using ReplyJson = nlohmann::ordered_json;
using CommandReply = std::expected<ReplyJson, std::string>;

template <CommandId Id>
using CommandBody = std::function<CommandReply(runtime::App& app, const ArgsOf<Id>& args)>;

namespace detail {
template <class Rows>
struct BodiesOf;
template <class... Rows>
struct BodiesOf<std::tuple<Rows...>> {
  using type = std::tuple<CommandBody<Rows::id>...>;
};
}  // namespace detail

// One body per command, in the table's order.
using CommandBodies = detail::BodiesOf<CommandRows>::type;

// The page-call handler over the given bodies: false for a name that is none of the 24.
runtime::InvokeHandler make_invoke_handler(std::shared_ptr<const CommandBodies> bodies);

// When this environment variable names a file, the program appends one line per page call of
// one of the 24 commands: the calling window's label and the command's name, nothing of the
// arguments or the reply. It lets the end-to-end test see that the page reached the host.
inline constexpr const char* kCommandTraceVariable = "HOLLET_COMMAND_TRACE";
void trace_command_call(std::string_view label, std::string_view command);

}  // namespace hollet
