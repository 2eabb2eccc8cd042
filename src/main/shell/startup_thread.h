// A one-shot thread with a chosen stack size whose result the caller waits for. The
// application context is built on such a thread with kStartupThreadStackBytes of stack;
// the process's first thread keeps its default stack.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hollet {

inline constexpr std::size_t kStartupThreadStackBytes = 8 * 1024 * 1024;
inline constexpr const char* kStartupThreadError = "unable to create thread with 8MiB stack";

struct ThreadStartError {
  int code = 0;  // errno value
  // The system error's debug form: Os { code: 11, message: "Resource temporarily unavailable" }
  std::string debug;
};

namespace detail {
// Runs `body` on a new thread with the given stack and name (cut to 15 bytes) and waits for
// it. Sets `failed` when the body threw.
std::expected<void, ThreadStartError> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                          std::function<void()> body, bool& failed);
}  // namespace detail

enum class JoinOutcome { Finished, BodyFailed };

template <class T>
struct JoinResult {
  JoinOutcome outcome = JoinOutcome::BodyFailed;
  std::optional<T> value;
};

// Starts the thread, waits for it and gives the body's value, a note that the body failed, or
// the reason the thread could not be started.
template <class T>
std::expected<JoinResult<T>, ThreadStartError> run_named_thread(const std::string& name, std::size_t stack_bytes,
                                                                std::function<T()> body) {
  JoinResult<T> result;
  bool failed = false;
  auto started = detail::run_on_sized_thread(
      name, stack_bytes, [&] { result.value.emplace(body()); }, failed);
  if (!started) return std::unexpected(started.error());
  result.outcome = failed || !result.value ? JoinOutcome::BodyFailed : JoinOutcome::Finished;
  return result;
}

}  // namespace hollet
