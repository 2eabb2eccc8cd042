// The main window's return on a second start, and the window-event hook installed at
// start-up. Until the tray exists, a close request on "main" ends the program with code 0
// (hiding it would leave no way back).
#pragma once

#include <string>
#include <vector>

#include "runtime/app.h"

namespace hollet {

// Shows, unminimizes and focuses "main"; each failure is dropped and the next is still sent.
void reveal_main_window(runtime::App& app);

// The single-instance guard's callback: the second start's arguments are ignored.
void on_second_instance(runtime::App& app, std::vector<std::string> args, std::string cwd);

void on_main_window_event(runtime::App& app, const runtime::Window& window, runtime::WindowEvent& event);

}  // namespace hollet
