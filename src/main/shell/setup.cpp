// The setup hook's order and its failure rules. Each list is replaced under its own lock,
// held only for the swap; the loaders run with no lock held.
#include "main/shell/setup.h"

#include "base/app_facts.h"
#include "main/bridge/command_queue.h"
#include "main/bridge/listener.h"
#include "main/bridge/pairing.h"
#include "main/shell/bridge_wiring.h"
#include "main/windows/tray.h"
#include "main/windows/window_labels.h"
#include "main/windows/window_placement.h"
#include "window_interaction/window_interaction.h"

namespace hollet {
namespace {

template <class T>
std::expected<void, std::string> replace_locked(bridge::PoisonableLock<T>& lock, T value) {
  auto guard = lock.lock();
  if (!guard) return std::unexpected(guard.error());
  **guard = std::move(value);
  return {};
}

}  // namespace

std::expected<void, std::string> setup_app(runtime::App& app, const bridge::BridgeState& state, const SetupSteps& steps,
                                           const ErrorPrinter& print) {
  auto token = steps.load_or_create_pairing_token(app);
  if (!token) return std::unexpected(token.error());
  if (auto done = replace_locked(*state.token, std::move(*token)); !done) return done;

  auto pending = steps.load_pending_commands(app);
  if (!pending) return std::unexpected(pending.error());
  if (auto done = replace_locked(*state.pending_commands, std::move(*pending)); !done) return done;

  auto receipts = steps.load_command_receipts(app);
  if (!receipts) return std::unexpected(receipts.error());
  if (auto done = replace_locked(*state.command_receipts, std::move(*receipts)); !done) return done;

  if (auto started = steps.spawn_bridge_thread(app, state); !started) {
    print(std::string(bridge::kBridgeUnavailablePrefix) + started.error());
  }

  if (steps.build_tray) {
    if (auto tray = steps.build_tray(app); !tray) return tray;
  }

  std::optional<runtime::Window> main = app.window_by_label(kMainWindowLabel);
  if (!main) return {};
  if (steps.configure_hud_resize_boundaries) {
    if (auto done = steps.configure_hud_resize_boundaries(*main); !done) return done;
  }
  if (steps.install_non_activating_input) {
    if (auto done = steps.install_non_activating_input(*main); !done) return done;
  }
  if (steps.restore_window_placement) {
    (void)steps.restore_window_placement(app, *main);  // a saved place that fails is ignored
  }
  return {};
}

SetupSteps default_setup_steps() {
  SetupSteps steps;
  steps.load_or_create_pairing_token = [](runtime::App& app) {
    // The first step that touches the data folder first clears what an interrupted write
    // left there; a failure to list the folder shows up in the token's own read.
    (void)files::remove_write_leftovers(bridge_app_data(app).dir);
    return bridge::load_or_create_pairing_token(bridge_app_data(app));
  };
  steps.load_pending_commands = [](runtime::App& app) {
    return bridge::load_pending_commands(bridge_app_data(app), facts::kWebsiteOrigin);
  };
  steps.load_command_receipts = [](runtime::App& app) { return bridge::load_command_receipts(bridge_app_data(app)); };
  steps.spawn_bridge_thread = [](runtime::App& app, bridge::BridgeState state) {
    return bridge::spawn_bridge_thread(state, bridge_app(app));
  };
  steps.build_tray = build_tray;
  steps.restore_window_placement = [](runtime::App& app, const runtime::Window& window) {
    auto restored = restore_window_placement(bridge_app_data(app), window);
    if (!restored) return std::expected<void, std::string>(std::unexpected(restored.error()));
    return std::expected<void, std::string>();
  };
  steps.configure_hud_resize_boundaries = window_interaction::configure_hud_resize_boundaries;
  steps.install_non_activating_input = window_interaction::install_non_activating_input;
  return steps;
}

}  // namespace hollet
