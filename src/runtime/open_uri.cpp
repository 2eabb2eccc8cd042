#include "open_uri.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace hollet::runtime {

std::expected<void, std::string> open_uri_in_browser(const std::string& uri) {
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(uri.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (failed != 0) return std::unexpected("could not start xdg-open: " + std::string(std::strerror(failed)));
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace hollet::runtime
