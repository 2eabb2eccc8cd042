// The application context the runtime builds the program from: identity and version, the
// one configured window "main", security settings, the default icon, the permission
// authority and the embedded assets. Built once, on the start-up thread.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "bundle/embedded_assets.h"
#include "runtime/context.h"

namespace hollet::bundle {

// From the configuration fixed at build time and the caller's asset table.
std::expected<runtime::ApplicationContext, std::string> create_app_context(const EmbeddedAssetTable& assets);

// The same from a given configuration document (tests use variants of it).
std::expected<runtime::ApplicationContext, std::string> create_app_context_from(const nlohmann::json& config,
                                                                                const EmbeddedAssetTable& assets);

// A window of the configuration's "windows" list as the runtime's record.
std::expected<runtime::WindowConfig, std::string> read_window_config(const nlohmann::json& window);

}  // namespace hollet::bundle
