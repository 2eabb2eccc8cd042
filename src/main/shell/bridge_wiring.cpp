// Wires the bridge to the runtime: data directory, website origin and the ready event.
#include "main/shell/bridge_wiring.h"

#include "base/app_facts.h"
#include "main/windows/window_labels.h"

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

}  // namespace hollet
