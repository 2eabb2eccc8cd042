// The setup hook: runs once on the UI thread after the configured window exists and before
// any page call is dispatched. It fills BridgeState from the stored files, starts the bridge
// thread, builds the tray and prepares the main window, in that order.
//
// Steps are passed in so that tests can watch the order and make any of them fail. A step
// whose feature is not built yet is left empty and skipped, except the bridge thread: its
// absence is reported on standard error like any failure to start the bridge.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "main/bridge/bridge_state.h"
#include "runtime/app.h"

namespace hollet {

using ErrorPrinter = std::function<void(std::string_view line)>;

// The loaders and the bridge start are always set; the window and tray steps run when set.
struct SetupSteps {
  using ListLoader = std::function<std::expected<bridge::JsonList, std::string>(runtime::App&)>;
  using WindowStep = std::function<std::expected<void, std::string>(const runtime::Window&)>;

  std::function<std::expected<std::string, std::string>(runtime::App&)> load_or_create_pairing_token;
  ListLoader load_pending_commands;
  ListLoader load_command_receipts;
  std::function<std::expected<void, std::string>(runtime::App&, bridge::BridgeState)> spawn_bridge_thread;
  std::function<std::expected<void, std::string>(runtime::App&)> build_tray;
  WindowStep configure_hud_resize_boundaries;
  WindowStep install_non_activating_input;
  std::function<std::expected<void, std::string>(runtime::App&, const runtime::Window&)> restore_window_placement;
};

// Returns the failing step's error text; the runtime turns it into the start-up failure.
std::expected<void, std::string> setup_app(runtime::App& app, const bridge::BridgeState& state, const SetupSteps& steps,
                                           const ErrorPrinter& print);

// The program's steps: the bridge's loaders and thread, the tray, the main window's input and
// its saved placement.
SetupSteps default_setup_steps();

}  // namespace hollet
