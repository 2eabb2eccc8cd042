// Wires the bridge to the runtime: data directory, website origin, the ready event, and the
// setup steps that fill BridgeState and start the listener.
#include "main/bridge_wiring.h"

#include "main/bridge/command_queue.h"
#include "main/bridge/listener.h"
#include "main/bridge/pairing.h"
#include "main/command_bodies.h"
#include "main/setup.h"
#include "window_interaction/window_interaction.h"

namespace hollet {
namespace {

// From config/application.json, read when the program is configured.
constexpr const char* kWebsiteOrigin = HOLLET_WEBSITE_ORIGIN;

}  // namespace

files::AppData bridge_app_data(const runtime::App& app) {
  return files::AppData{.dir = [app] { return app.app_data_dir(); }};
}

bridge::BridgeApp bridge_app(const runtime::App& app) {
  return bridge::BridgeApp{
      .data = bridge_app_data(app),
      .website_origin = kWebsiteOrigin,
      .emit_command_ready =
          [app] { (void)app.emit_to(MAIN_WINDOW_LABEL, bridge::kCommandReadyEvent, nullptr); },
  };
}

SetupSteps default_setup_steps() {
  SetupSteps steps;
  steps.load_or_create_pairing_token = [](runtime::App& app) {
    return bridge::load_or_create_pairing_token(bridge_app_data(app));
  };
  steps.load_pending_commands = [](runtime::App& app) {
    return bridge::load_pending_commands(bridge_app_data(app), kWebsiteOrigin);
  };
  steps.load_command_receipts = [](runtime::App& app) {
    return bridge::load_command_receipts(bridge_app_data(app));
  };
  steps.spawn_bridge_thread = [](runtime::App& app, bridge::BridgeState state) {
    return bridge::spawn_bridge_thread(state, bridge_app(app));
  };
  steps.configure_hud_resize_boundaries = window_interaction::configure_hud_resize_boundaries;
  steps.install_non_activating_input = window_interaction::install_non_activating_input;
  // Tray and saved placement come with their features; until then start-up skips them.
  return steps;
}

}  // namespace hollet
