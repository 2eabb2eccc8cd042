// POSIX threads, because std::thread cannot choose its stack size.
#include "main/startup_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>

#include <nlohmann/json.hpp>

namespace hollet::detail {
namespace {

// pthread_setname_np rejects a longer name outright instead of shortening it, so the cut is made
// beforehand: a 20-byte name keeps its first 15.
constexpr std::size_t kThreadNameLimit = 15;  // Linux keeps 15 bytes of a thread name

struct Launch {
  std::string name;
  std::function<void()> body;
  bool failed = false;
};

void* thread_main(void* raw) {
  auto* launch = static_cast<Launch*>(raw);
  (void)pthread_setname_np(pthread_self(), launch->name.c_str());  // naming is best effort
  // Nothing may escape a thread's start function, or the process would terminate; the caller
  // learns of a throw through the flag alone.
  try {
    launch->body();
  } catch (...) {
    launch->failed = true;
  }
  return nullptr;
}

ThreadStartError start_error(int code) {
  char buffer[256] = {};
  // This form of strerror_r returns the text's address, which may be a fixed string outside
  // buffer, so the returned pointer is used and not the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return {code, "Os { code: " + std::to_string(code) + ", message: " + nlohmann::json(message).dump() + " }"};
}

}  // namespace

std::expected<void, ThreadStartError> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                          std::function<void()> body, bool& failed) {
  Launch launch{name.substr(0, kThreadNameLimit), std::move(body)};
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return std::unexpected(start_error(code));
  int code = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  // pthread calls return their error code directly, so code carries the first failure, and a
  // refused stack size skips the creation.
  if (code == 0) code = pthread_create(&thread, &attributes, thread_main, &launch);
  pthread_attr_destroy(&attributes);
  if (code != 0) return std::unexpected(start_error(code));
  // launch is a local that the thread uses by address, so returning before this join would leave
  // the thread with a dangling pointer.
  pthread_join(thread, nullptr);
  failed = launch.failed;
  return {};
}

}  // namespace hollet::detail
