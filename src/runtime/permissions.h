// The permission check on the runtime's own operations called from pages.
//
// The runtime defines its plugin manifests (which commands each core plugin has and its
// default set); the application resolves its capabilities against them into a
// PermissionTable when its context is built, and build_runtime_authority turns manifests
// and table into the authority the runtime consults for every "plugin:" call. Commands
// that are not "plugin:" keys are the application's own and pass when the table's
// checking of application commands is off.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hollet::runtime {

// One plugin's manifest: its commands, and its permission sets by identifier.
// Permissions are "allow-<command>" and "deny-<command>" with '-' for '_'.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // "allow-x", or "plugin:set" for a nested set
};

struct PluginManifest {
  std::string key;                    // "core:window"
  std::vector<std::string> commands;  // "start_dragging", ...
  std::vector<PermissionSet> sets;    // exactly one "default" for the core plugins
};

// The runtime's ten core manifests, keyed by plugin key, in key order.
const std::map<std::string, PluginManifest>& core_plugin_manifests();

// "allow-start-dragging" -> "start_dragging"; "deny-..." likewise. None for other text.
std::optional<std::string> permission_command(std::string_view permission, bool* allow = nullptr);

struct Grant {
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web-view labels
  bool local_origin = true;           // the app's own pages; otherwise remote_origin applies
  std::string remote_origin;          // glob pattern over the page's origin
  std::optional<std::string> scope;
  bool operator==(const Grant&) const = default;
};

// Keys are "plugin:<plugin without core:>|<command>", e.g. "plugin:window|start_dragging".
struct PermissionTable {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  bool check_app_commands = false;
};

// A capability as the application states it, before resolution.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local_origin = true;
  std::vector<std::string> permissions;  // "core:default", "core:window:allow-close", ...
};

// Expands sets down to permissions and builds the table; an unknown plugin, set or
// permission is an error naming it.
std::expected<PermissionTable, std::string> resolve_capabilities(const std::map<std::string, PluginManifest>& manifests,
                                                                 const std::vector<Capability>& capabilities);

// Who is calling: the window and web view the call came from and whether the page is one
// of the app's own (served from the embedded assets).
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  bool local = true;
  std::string url_origin;  // "scheme://host[:port]" of the page, for remote patterns
};

class RuntimeAuthority {
 public:
  RuntimeAuthority(std::map<std::string, PluginManifest> manifests, PermissionTable table);

  // Empty on success; otherwise the refusal text handed back to the page.
  std::optional<std::string> check(std::string_view command_key, const CallOrigin& origin) const;

  const PermissionTable& table() const { return table_; }
  const std::map<std::string, PluginManifest>& manifests() const { return manifests_; }

 private:
  std::map<std::string, PluginManifest> manifests_;
  PermissionTable table_;
};

std::expected<std::shared_ptr<const RuntimeAuthority>, std::string> build_runtime_authority(
    std::map<std::string, PluginManifest> manifests, PermissionTable table);

// Shell-style glob with '*' and '?' only.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace hollet::runtime
