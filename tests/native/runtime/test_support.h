// Shared fixtures for the runtime tests: a main window like the program's and a table
// that grants "main" a few window operations and "settings" only dragging.
#pragma once

#include "runtime/headless/headless_app.h"

namespace hollet::runtime::testing {

inline WindowConfig main_window() {
  WindowConfig config;
  config.label = "main";
  config.page = "index.html";
  config.title = "Test HUD";
  config.width = 620;
  config.height = 760;
  config.visible = true;
  config.focused = false;
  config.focusable = false;
  return config;
}

inline PermissionTable small_table() {
  std::vector<Capability> capabilities{
      {"main",
       {"main"},
       {},
       true,
       {"core:event:default", "core:window:allow-start-dragging", "core:window:allow-set-always-on-top",
        "core:window:allow-close", "core:window:allow-inner-size"}},
      {"drag", {"settings", "simulator-*"}, {}, true, {"core:window:allow-start-dragging"}},
  };
  return *resolve_capabilities(core_plugin_manifests(), capabilities);
}

}  // namespace hollet::runtime::testing
