// How the main window leaves and comes back: the window-event hook (a focus loss saves the
// placement; a close request saves it, then hides "main" to the tray or quits), close_hollet
// behind the page's "×", and the reveal used by the tray and by a second start.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "main/shell/shared_flags.h"
#include "runtime/app.h"

namespace hollet {

// Shows, unminimizes and focuses "main"; each failure is dropped and the next is still sent.
void reveal_main_window(runtime::App& app);

// The single-instance guard's callback: the second start's arguments are ignored.
void on_second_instance(runtime::App& app, std::vector<std::string> args, std::string cwd);

void on_main_window_event(runtime::App& app, const runtime::Window& window, runtime::WindowEvent& event);

// Saves the placement of the window when it is "main", in the application's data folder.
std::expected<void, std::string> save_main_window_placement(runtime::App& app, const runtime::Window& window);

// The command body: saves "main"'s placement, then hides the calling window while the tray
// takes it, else ends the program with code 0.
std::expected<void, std::string> close_hollet(runtime::App& app, const runtime::Window& window,
                                              const TraySettings& tray);

}  // namespace hollet
