#include "base/system.h"

#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hollet::base {

constexpr std::size_t kThreadNameMax = 15;  // Linux limit without the terminating zero

std::string errno_text(int err) {
  char buffer[256] = {};
  return strerror_r(err, buffer, sizeof buffer);  // the GNU form: thread-safe, returns the text
}

std::string errno_text(std::string_view what, int err) { return std::string(what) + ": " + errno_text(err); }

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void set_thread_name(std::string_view name) {
  const std::string cut(name.substr(0, kThreadNameMax));
  (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

void print_error(std::string_view line) {
  // Without an attached standard error the write fails quietly and the caller goes on.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace hollet::base
