// What the bridge needs of the application, passed in so that the bridge does not depend on the
// desktop runtime: where the data files live, the configured website origin, and how to tell the
// page that a command is ready. The host fills it from the runtime; tests fill it directly.
#pragma once

#include <functional>
#include <string>

#include "main/files/app_data_files.h"

namespace hollet::bridge {

inline constexpr const char* kCommandReadyEvent = "bridge-command-ready";

struct BridgeApp {
  files::AppData data;
  // The website's origin without trailing slash, e.g. "https://norvessa.example".
  std::string website_origin;
  // Emits kCommandReadyEvent without payload to the window "main"; its failure is ignored.
  std::function<void()> emit_command_ready;
};

}  // namespace hollet::bridge
