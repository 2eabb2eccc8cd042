// Shared pieces of the host tests: a private temporary folder, window configurations and a
// builder carrying the registry and the three shared states, as start-up makes them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "main/bridge/bridge_state.h"
#include "main/commands/command_bodies.h"
#include "main/commands/command_registry.h"
#include "main/shell/shared_flags.h"
#include "runtime/app.h"
#include "runtime/headless/headless_app.h"

namespace hollet::testing {

inline runtime::WindowConfig window_config(std::string label) {
  runtime::WindowConfig config;
  config.label = std::move(label);
  config.title = "Zorvel Hollet";
  return config;
}

inline std::vector<runtime::WindowConfig> three_windows() {
  return {window_config("main"), window_config("settings"), window_config("simulator-viewer")};
}

// The tray and lock states are held by shared pointer, so a test that keeps this struct can change
// or inspect the same objects the application uses.
struct HostStates {
  bridge::BridgeState bridge = bridge::make_bridge_state("123456");
  std::shared_ptr<TraySettings> tray = std::make_shared<TraySettings>();
  std::shared_ptr<WindowLockState> lock = std::make_shared<WindowLockState>();
};

// The bridge state is copied into a new shared object, while tray and lock pass on the pointers
// from the given states. Setting states.tray->enabled is therefore visible to the built
// application, but replacing a pointer in the struct after this call is not.
inline runtime::AppBuilder registry_builder(const HostStates& states,
                                            runtime::InvokeHandler handler = app_invoke_handler) {
  runtime::AppBuilder builder;
  builder.invoke_handler(std::move(handler));
  (void)builder.manage(std::make_shared<bridge::BridgeState>(states.bridge));
  (void)builder.manage(states.tray);
  (void)builder.manage(states.lock);
  return builder;
}

// An empty part counts as contained in every text.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace hollet::testing
