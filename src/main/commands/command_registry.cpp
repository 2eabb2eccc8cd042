// Matching, argument taking and dispatch of page calls. Synchronous commands run inside the
// handler on the UI thread; the five asynchronous ones move the whole call to a worker-pool
// task, which takes the arguments there and answers when the body ends.
#include "main/commands/command_registry.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace hollet {
namespace {

void answer(runtime::Invoke& invoke, CommandReply reply) {
  if (!reply) {
    invoke.responder.reject(std::move(reply.error()));
    return;
  }
  // Fixed records keep their member order on the way to the page.
  invoke.responder.resolve_ordered(*reply);
}

template <std::size_t I>
void run_call(const CommandBodies& bodies, runtime::App& app, runtime::Invoke& invoke) {
  using Row = std::tuple_element_t<I, CommandRows>;
  auto args = Row::Args::take({Row::name, app, invoke});
  if (!args) {
    answer(invoke, std::unexpected(std::move(args.error())));
    return;
  }
  answer(invoke, std::get<I>(bodies)(app, *args));
}

using CallRunner = void (*)(const CommandBodies&, runtime::App&, runtime::Invoke&);

// run_call for each command, indexed by CommandId.
constexpr auto kRunners = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<CallRunner, kCommandCount>{&run_call<I>...};
}
(std::make_index_sequence<kCommandCount>{});

}  // namespace

runtime::InvokeHandler make_invoke_handler(std::shared_ptr<const CommandBodies> bodies) {
  return [bodies = std::move(bodies)](runtime::App& app, runtime::Invoke& invoke) -> bool {
    const CommandEntry* entry = find_command(invoke.command);
    if (entry == nullptr) return false;
    const CallRunner run = kRunners[static_cast<std::size_t>(entry->id)];
    if (entry->runs == RunsOn::UiThread) {
      run(*bodies, app, invoke);
      return true;
    }
    app.spawn_async([bodies, run, app, call = std::move(invoke)]() mutable { run(*bodies, app, call); });
    return true;
  };
}

void trace_command_call(std::string_view label, std::string_view command) {
  static const char* const trace_path = std::getenv(kCommandTraceVariable);
  if (trace_path == nullptr || *trace_path == '\0') return;
  static std::mutex trace_mutex;
  std::lock_guard lock(trace_mutex);
  if (std::FILE* file = std::fopen(trace_path, "a")) {
    std::fprintf(file, "%.*s %.*s\n", static_cast<int>(label.size()), label.data(), static_cast<int>(command.size()),
                 command.data());
    std::fclose(file);
  }
}

}  // namespace hollet
