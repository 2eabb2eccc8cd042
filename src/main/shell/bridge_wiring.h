// What the bridge is given of the running application: the data directory (resolved through
// the runtime at every lookup), the website's origin and the "command ready" event.
#pragma once

#include <string_view>

#include "main/bridge/bridge_app.h"
#include "main/files/app_data_files.h"
#include "runtime/app.h"

namespace hollet {

files::AppData bridge_app_data(const runtime::App& app);
// The website's origin from the application configuration (scheme and host, no trailing slash).
std::string_view website_origin();
bridge::BridgeApp bridge_app(const runtime::App& app);

}  // namespace hollet
