/*
 * Starts the desktop's opener as a child process and, independently, tests by text prefix whether
 * an address belongs to a site.
 */
#include "open_uri.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "web_process_environment.h"

namespace hollet::runtime {

std::expected<void, std::string> open_uri_in_browser(const std::string& uri) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(uri.c_str()), nullptr};
  std::vector<std::string> environment = environment_for_other_programs();
  std::vector<char*> envp;
  // These pointers refer into the strings of environment, which must stay alive and unchanged
  // until the spawn returns.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (failed != 0) return std::unexpected("could not start xdg-open: " + std::string(std::strerror(failed)));
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

bool is_website_address(std::string_view uri, std::string_view origin) {
  constexpr std::string_view kScheme = "https://";
  if (!origin.starts_with(kScheme)) return false;
  const std::string www = std::string(kScheme) + "www." + std::string(origin.substr(kScheme.size()));
  for (std::string_view candidate : {origin, std::string_view(www)}) {
    if (!uri.starts_with(candidate)) continue;
    const std::string_view rest = uri.substr(candidate.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return true;
  }
  return false;
}

}  // namespace hollet::runtime
