// Reading the configured capabilities and resolving them; the expansion of sets and the
// check itself are the runtime's.
#include "permissions.h"

namespace hollet::bundle {
namespace {

// A missing key gives an empty list, while a key that is present but null or of another type is an
// error. The owner's name leads the text: for a capability "main" whose "windows" is a plain
// string, it reads: main: "windows" must be a list.
std::expected<std::vector<std::string>, std::string> strings(const nlohmann::json& object, const char* key,
                                                             const std::string& owner) {
  std::vector<std::string> list;
  auto found = object.find(key);
  if (found == object.end()) return list;
  if (!found->is_array()) return std::unexpected(owner + ": \"" + key + "\" must be a list");
  for (auto& item : *found) {
    if (!item.is_string()) return std::unexpected(owner + ": \"" + key + "\" must hold texts");
    list.push_back(item.get<std::string>());
  }
  return list;
}

}  // namespace

// All or nothing: the first malformed entry ends the reading and its error replaces the records
// built so far. An empty list is valid and gives no capabilities.
std::expected<std::vector<runtime::Capability>, std::string> read_capabilities(const nlohmann::json& list) {
  if (!list.is_array()) return std::unexpected(std::string("capabilities must be a list"));
  std::vector<runtime::Capability> capabilities;
  for (auto& item : list) {
    // The order matters: operator[] on a const object needs the key to exist, so contains comes
    // first.
    if (!item.is_object() || !item.contains("identifier") || !item["identifier"].is_string())
      return std::unexpected(std::string("a capability needs an identifier"));
    runtime::Capability capability;
    capability.identifier = item["identifier"].get<std::string>();
    auto windows = strings(item, "windows", capability.identifier);
    auto webviews = strings(item, "webviews", capability.identifier);
    auto permissions = strings(item, "permissions", capability.identifier);
    // All three lists have been read by now; when several are malformed, the error reported is
    // that of windows, then webviews, then permissions.
    if (!windows) return std::unexpected(windows.error());
    if (!webviews) return std::unexpected(webviews.error());
    if (!permissions) return std::unexpected(permissions.error());
    capability.windows = std::move(*windows);
    capability.webviews = std::move(*webviews);
    capability.permissions = std::move(*permissions);
    capability.local_origin = true;  // remote pages are never granted anything
    capabilities.push_back(std::move(capability));
  }
  return capabilities;
}

// A configuration that cannot be read stops here, so the resolver never sees a partial list.
std::expected<runtime::PermissionTable, std::string> resolve_permission_table(const nlohmann::json& list) {
  auto capabilities = read_capabilities(list);
  if (!capabilities) return std::unexpected(capabilities.error());
  return runtime::resolve_capabilities(runtime::core_plugin_manifests(), *capabilities);
}

}  // namespace hollet::bundle
