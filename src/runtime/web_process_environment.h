// Variables meant for the web processes only. WebKit starts its web processes with a copy of
// this process's environment, so a variable for them is set here; every other program the
// host starts (the browser through xdg-open) gets the environment the program was started with.
#pragma once

#include <string>
#include <vector>

namespace hollet::runtime {

// Sets NAME to VALUE in this process's environment and remembers what it replaced. Call it
// before the first web view and before any other thread starts: the environment is not
// thread-safe.
void set_for_web_processes(const std::string& name, const std::string& value);

// "NAME=VALUE" entries for another program: this process's environment with every variable
// set above back as it was before (or absent, if it was unset).
std::vector<std::string> environment_for_other_programs();

}  // namespace hollet::runtime
