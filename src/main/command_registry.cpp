// Matching, argument taking and dispatch of page calls. Synchronous commands run inside the
// handler on the UI thread; the five asynchronous ones move the whole call to a worker-pool
// task, which takes the arguments there and answers when the body ends.
#include "main/command_registry.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include "main/command_bodies.h"

namespace hollet {
namespace {

// Looks the shared object up by its type; `key` only names the argument in the error. The
// shared_ptr kept in TakenArgs holds the object alive while the body runs, also on a pool thread.
template <class T>
std::expected<std::shared_ptr<T>, std::string> take_state(runtime::App& app, const CommandEntry& entry,
                                                          std::string_view key) {
  std::shared_ptr<T> value = app.state<T>();
  if (!value)
    return std::unexpected(
        argument_error(entry.name, key, "the shared state " + runtime::type_name(typeid(T)) + " is not registered"));
  return value;
}

void answer(runtime::Invoke& invoke, CommandReply reply) {
  if (!reply) {
    invoke.responder.reject(std::move(reply.error()));
    return;
  }
  // Fixed records keep their member order on the way to the page.
  invoke.responder.resolve_ordered(*reply);
}

// The body runs only once every argument has been taken. Both paths end in exactly one answer, so
// a body reports its outcome through its return value alone.
void run_call(const CommandBodies& bodies, const CommandEntry& entry, runtime::App& app, runtime::Invoke& invoke) {
  auto args = take_arguments(entry, app, invoke);
  if (!args) {
    answer(invoke, std::unexpected(std::move(args.error())));
    return;
  }
  answer(invoke, bodies[static_cast<std::size_t>(entry.id)](app, *args));
}

}  // namespace

std::expected<TakenArgs, std::string> take_arguments(const CommandEntry& entry, runtime::App& app,
                                                     const runtime::Invoke& invoke) {
  TakenArgs taken;
  // Kept as a pointer, so `entry` must outlive the result; entries from find_command live in the
  // constant table.
  taken.entry = &entry;
  const Json& json = invoke.args;
  // The first failure ends the loop, so table order decides which error the page sees:
  // bridge_ack_commands without a registered state reports that before it looks at "results".
  for (const ArgEntry& arg : entry.args) {
    switch (arg.kind) {
      case ArgKind::CallingWindow:
        taken.window = invoke.window;
        break;
      case ArgKind::App:
        // Nothing to store, because the body receives the app as its own parameter.
        break;
      case ArgKind::State: {
        auto state = take_state<bridge::BridgeState>(app, entry, arg.key);
        if (!state) return std::unexpected(state.error());
        taken.state = std::move(*state);
        break;
      }
      case ArgKind::Tray: {
        auto tray = take_state<TraySettings>(app, entry, arg.key);
        if (!tray) return std::unexpected(tray.error());
        taken.tray = std::move(*tray);
        break;
      }
      case ArgKind::Lock: {
        auto lock = take_state<WindowLockState>(app, entry, arg.key);
        if (!lock) return std::unexpected(lock.error());
        taken.lock = std::move(*lock);
        break;
      }
      case ArgKind::Text: {
        auto value = take_text(json, entry.name, arg.key);
        if (!value) return std::unexpected(value.error());
        taken.values.emplace_back(arg.key, std::move(*value));
        break;
      }
      case ArgKind::OptionalText: {
        auto value = take_optional_text(json, entry.name, arg.key);
        if (!value) return std::unexpected(value.error());
        // Stored as an optional, so a body must read it with optional_text(); text() would make
        // std::get throw, as the variant holds another type.
        taken.values.emplace_back(arg.key, std::move(*value));
        break;
      }
      case ArgKind::Bool: {
        auto value = take_bool(json, entry.name, arg.key);
        if (!value) return std::unexpected(value.error());
        taken.values.emplace_back(arg.key, *value);
        break;
      }
      case ArgKind::JsonValue: {
        auto value = take_json_value(json, entry.name, arg.key);
        if (!value) return std::unexpected(value.error());
        taken.values.emplace_back(arg.key, std::move(*value));
        break;
      }
      case ArgKind::Results: {
        auto value = take_results(json, entry.name, arg.key);
        if (!value) return std::unexpected(value.error());
        taken.values.emplace_back(arg.key, std::move(*value));
        break;
      }
      case ArgKind::Shape: {
        // The one kind that is also given the call's repeated_members.
        auto value = take_shape(json, entry.name, arg.key, invoke.repeated_members);
        if (!value) return std::unexpected(value.error());
        taken.values.emplace_back(arg.key, std::move(*value));
        break;
      }
    }
  }
  return taken;
}

runtime::InvokeHandler make_invoke_handler(std::shared_ptr<const CommandBodies> bodies) {
  return [bodies = std::move(bodies)](runtime::App& app, runtime::Invoke& invoke) -> bool {
    const CommandEntry* entry = find_command(invoke.command);
    // Leaves the call unanswered and not moved from, so the caller can still deal with it.
    if (entry == nullptr) return false;
    if (entry->runs == RunsOn::UiThread) {
      run_call(*bodies, *entry, app, invoke);
      return true;
    }
    // The task owns all it needs: the call is moved in, the app copied, and the shared_ptr keeps
    // the bodies alive even if the handler goes away first. `entry` points into the constant
    // table, not into the call. After this line `invoke` is moved from and must not be read.
    app.spawn_async([bodies, entry, app, call = std::move(invoke)]() mutable { run_call(*bodies, *entry, app, call); });
    return true;
  };
}

void trace_command_call(std::string_view label, std::string_view command) {
  // Read once, on the first call; later changes to the variable have no effect.
  static const char* const trace_path = std::getenv(kCommandTraceVariable);
  if (trace_path == nullptr || *trace_path == '\0') return;
  static std::mutex trace_mutex;
  // Calls from several threads take turns, so their lines don't mix. The file is opened and closed
  // for each line, and one that can't be opened is skipped silently.
  std::lock_guard lock(trace_mutex);
  if (std::FILE* file = std::fopen(trace_path, "a")) {
    // The views need not end in a null byte, hence the explicit lengths. A window labelled
    // "simulator-1" gives the line "simulator-1 close_simulator_window".
    std::fprintf(file, "%.*s %.*s\n", static_cast<int>(label.size()), label.data(), static_cast<int>(command.size()),
                 command.data());
    std::fclose(file);
  }
}

bool app_invoke_handler(runtime::App& app, runtime::Invoke& invoke) {
  // Built on the first call and then reused, so the bodies are installed once per run.
  static const runtime::InvokeHandler handler =
      make_invoke_handler(std::make_shared<const CommandBodies>(default_command_bodies()));
  // Must come before the handler, which may move the call to a pool task and leave the label and
  // name unreadable here.
  if (find_command(invoke.command) != nullptr) trace_command_call(invoke.window.label(), invoke.command);
  return handler(app, invoke);
}

}  // namespace hollet
