/*
 * Brings the main window back on a second start, then opens the test simulator, and ends the
 * program when the main window is asked to close.
 */
#include "main/main_window.h"

#include "main/command_bodies.h"
#include "main/simulator_window.h"

namespace hollet {

void reveal_main_window(runtime::App& app) {
  std::optional<runtime::Window> main = app.window_by_label(MAIN_WINDOW_LABEL);
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

void on_second_instance(runtime::App& app, std::vector<std::string>, std::string) {
  reveal_main_window(app);
  open_test_simulator(app);
}

void on_main_window_event(runtime::App& app, const runtime::Window& window, runtime::WindowEvent& event) {
  // Closing a window with another label does not end the program.
  if (window.label() != MAIN_WINDOW_LABEL) return;
  if (event.kind == runtime::WindowEventKind::CloseRequested) app.exit(0);
}

}  // namespace hollet
