// The application's command permissions: its two capabilities (from the configuration)
// resolved against the runtime's plugin manifests into the table the runtime checks the
// pages' calls of its own operations against. The program's own commands stand outside
// the table (checking of application commands is off).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/permissions.h"

namespace hollet::bundle {

// The "capabilities" list of the configuration as capability records.
std::expected<std::vector<runtime::Capability>, std::string> read_capabilities(const nlohmann::json& list);

// Resolved table (keys in byte order) from the configuration's capabilities.
std::expected<runtime::PermissionTable, std::string> resolve_permission_table(const nlohmann::json& capabilities);

}  // namespace hollet::bundle
