// Wires the bridge to the runtime: data directory, website origin, the ready event, and the
// setup steps that fill BridgeState and start the listener.
#include "main/bridge_wiring.h"

#include "base/app_facts.h"
#include "main/bridge/command_queue.h"
#include "main/bridge/listener.h"
#include "main/bridge/pairing.h"
#include "main/command_bodies.h"
#include "main/setup.h"
#include "main/tray.h"
#include "main/window_placement.h"
#include "window_interaction/window_interaction.h"

namespace hollet {

std::string_view website_origin() { return facts::kWebsiteOrigin; }

files::AppData bridge_app_data(const runtime::App& app) {
  return files::AppData{.dir = [app] { return app.app_data_dir(); }};
}

bridge::BridgeApp bridge_app(const runtime::App& app) {
  return bridge::BridgeApp{
      .data = bridge_app_data(app),
      .website_origin = std::string(facts::kWebsiteOrigin),
      .emit_command_ready = [app] { (void)app.emit_to(kMainWindowLabel, bridge::kCommandReadyEvent, nullptr); },
  };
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
