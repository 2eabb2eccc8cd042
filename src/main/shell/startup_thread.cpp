// POSIX threads, because std::thread cannot choose its stack size.
#include "main/shell/startup_thread.h"

#include <pthread.h>

#include <exception>

#include <nlohmann/json.hpp>

#include "base/system.h"

namespace hollet::detail {
namespace {

// Lives on the starter's stack and is shared with the new thread by address, which holds only
// because run_on_sized_thread joins before returning.
struct Launch {
  std::string name;
  std::function<void()> body;
  bool failed = false;
};

void* thread_main(void* raw) {
  auto* launch = static_cast<Launch*>(raw);
  base::set_thread_name(launch->name);
  try {
    launch->body();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is reduced to
    // this flag and its text is lost.
    launch->failed = true;
  }
  return nullptr;
}

ThreadStartError start_error(int code) {
  const std::string message = nlohmann::json(base::errno_text(code)).dump();
  return {code, "Os { code: " + std::to_string(code) + ", message: " + message + " }"};
}

}  // namespace

std::expected<void, ThreadStartError> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                          std::function<void()> body, bool& failed) {
  Launch launch{name, std::move(body)};
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return std::unexpected(start_error(code));
  int code = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (code == 0) code = pthread_create(&thread, &attributes, thread_main, &launch);
  // The attributes are needed only while the thread is created, so they are released on success
  // and failure alike.
  pthread_attr_destroy(&attributes);
  if (code != 0) return std::unexpected(start_error(code));
  // The join also orders the thread's writes before the read of failed below.
  pthread_join(thread, nullptr);
  failed = launch.failed;
  return {};
}

}  // namespace hollet::detail
