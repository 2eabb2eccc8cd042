// Opening an address in the desktop's default browser. The address travels to `xdg-open` as
// one argument of an argument vector, never through a shell, and the browser is not waited
// for: a reaper thread collects the child so no zombie stays behind.
#pragma once

#include <expected>
#include <string>

namespace hollet::runtime {

// Starts `xdg-open URI` (found on PATH) with the program's environment and standard
// descriptors. Fails with the system's error text when the process cannot be started.
std::expected<void, std::string> open_uri_in_browser(const std::string& uri);

}  // namespace hollet::runtime
