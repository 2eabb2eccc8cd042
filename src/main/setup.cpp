// The setup hook's order and its failure rules. Each list is replaced under its own lock,
// held only for the swap; the loaders run with no lock held.
#include "main/setup.h"

#include <cstdio>

#include "main/bridge/listener.h"
#include "main/command_bodies.h"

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

void print_error(std::string_view line) {
  // Without an attached standard error the write fails quietly and start-up goes on.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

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

}  // namespace hollet
