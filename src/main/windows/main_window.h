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

// Saves the placement of the window when it is "main", in the application's data folder. The
// window is measured here; the file is written by the app's PlacementWriter when it has one
// (start-up registers it), so this returns at once; without one it is written before returning.
std::expected<void, std::string> save_main_window_placement(runtime::App& app, const runtime::Window& window);
// Waits until the placements handed to the writer are on disk (for the quit paths: seconds on
// a failing disk, but the program is ending).
void finish_placement_writes(runtime::App& app);
// The quit paths' end: the placement on disk, then the loop ends with code 0.
void exit_after_placement_writes(runtime::App& app);

// The command body: saves "main"'s placement, then hides the calling window while the tray
// takes it, else ends the program with code 0.
std::expected<void, std::string> close_hollet(runtime::App& app, const runtime::Window& window,
                                              const TraySettings& tray);

}  // namespace hollet
