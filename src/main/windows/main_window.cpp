/*
 * Saves the main window's placement whenever it loses the focus or leaves, then hides it or ends
 * the program. Saving measures the window on the calling thread and hands the result to the
 * PlacementWriter in the app's state. Each quit goes through exit_after_placement_writes, which
 * waits for the writer before the loop ends. A failed save is dropped on the way out, so it does
 * not stop a close.
 */
#include "main/windows/main_window.h"

#include "main/shell/bridge_wiring.h"
#include "main/windows/close_to_tray.h"
#include "main/windows/placement_writer.h"
#include "main/windows/simulator_window.h"
#include "main/windows/window_labels.h"
#include "main/windows/window_placement.h"
#include "runtime/paths.h"

namespace hollet {

void reveal_main_window(runtime::App& app) {
  std::optional<runtime::Window> main = app.window_by_label(kMainWindowLabel);
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

void on_second_instance(runtime::App& app, std::vector<std::string>, std::string) {
  reveal_main_window(app);
  open_test_simulator(app);
}

std::expected<void, std::string> save_main_window_placement(runtime::App& app, const runtime::Window& window) {
  auto writer = app.state<PlacementWriter>();
  if (!writer) return save_window_placement(bridge_app_data(app), window);
  auto placement = measure_window_placement(window);
  if (!placement) return std::unexpected(placement.error());
  // Nothing to record, as for a hidden or minimized window: a success that leaves the file as it
  // is.
  if (!*placement) return {};
  // The writer's thread resolves the folder from the identifier alone: holding the app there
  // could make that thread the one that ends it.
  writer->submit(
      [identifier = app.config().identifier] {
        return runtime::resolve_app_data_dir(identifier, runtime::process_environment());
      },
      std::move(**placement));
  // Success here means queued: a failed write shows only in the writer's flush().
  return {};
}

void finish_placement_writes(runtime::App& app) {
  if (auto writer = app.state<PlacementWriter>()) (void)writer->flush();
}

void exit_after_placement_writes(runtime::App& app) {
  finish_placement_writes(app);
  app.exit(0);
}

void on_main_window_event(runtime::App& app, const runtime::Window& window, runtime::WindowEvent& event) {
  if (window.label() != kMainWindowLabel) return;
  const bool focus_lost = event.kind == runtime::WindowEventKind::Focused && !event.focused;
  const bool close = event.kind == runtime::WindowEventKind::CloseRequested;
  if (!focus_lost && !close) return;
  // Saved before any hide, because measuring skips a hidden window.
  if (auto main = app.window_by_label(kMainWindowLabel)) (void)save_main_window_placement(app, *main);
  if (!close) return;
  auto tray = app.state<TraySettings>();
  if (tray && closing_hides_to_tray(app, *tray)) {
    event.cancel_close();
    (void)window.hide();
  } else {
    exit_after_placement_writes(app);
  }
}

// For a window other than "main" the save measures nothing, and the tray setting alone decides:
// with it off, a call from such a window ends the whole program.
std::expected<void, std::string> close_hollet(runtime::App& app, const runtime::Window& window,
                                              const TraySettings& tray) {
  (void)save_main_window_placement(app, window);
  // Another window (settings) is only hidden; main is hidden only where the tray can bring it back.
  const bool hide = window.label() == kMainWindowLabel ? closing_hides_to_tray(app, tray) : tray.enabled.load();
  if (hide) return window.hide();
  exit_after_placement_writes(app);
  return {};
}

}  // namespace hollet
