// Internal to the runtime: the runtime's own "plugin:" commands (events, app facts and the
// operations on the calling window), one small handler per command key.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app.h"

namespace hollet::runtime::detail {

class Core;

struct PluginCall {
  Core& core;
  const Window& window;  // the caller's own window: the only one these commands act on
  std::string_view key;
  const Json& args;
};

using PluginHandler = std::expected<Json, std::string> (*)(const PluginCall& call);

// {"width": ..., "height": ...}, as sizes reach the page.
Json size_json(PhysicalSize size);

// The handler for a "plugin:" command key; none when this runtime does not offer it.
PluginHandler find_plugin_handler(std::string_view key);

}  // namespace hollet::runtime::detail
