// Resolution of capabilities into the permission table, and the check of every page call.
// Sets expand recursively (with a guard against cycles); "allow-x" grants the command x of
// its plugin under the capability's windows, web views and origin; "deny-x" denies it.
#include "permissions.h"

#include <algorithm>
#include <set>

namespace hollet::runtime {
namespace {

// Works in two phases. resolve_capabilities flattens each capability's references through
// Expansion into (plugin, permission) pairs and files one grant per command key in the allowed or
// denied map. build_runtime_authority then checks the shape of that table and freezes it in a
// shared const object, whose check method looks up a call's key and matches the caller against the
// grants by glob. Both phases must spell keys alike, so resolution builds them in command_key
// alone.
constexpr std::string_view kPluginPrefix = "plugin:";

// Only the "core:" prefix is dropped: "core:window" with "title" gives "plugin:window|title",
// while a plugin named just "core" keeps its name.
std::string command_key(std::string_view plugin, std::string_view command) {
  std::string_view short_name = plugin;
  if (short_name.starts_with("core:")) short_name.remove_prefix(5);
  std::string key(kPluginPrefix);
  key += short_name;
  key += '|';
  key += command;
  return key;
}

// "core:window:allow-close" -> {"core:window", "allow-close"}; "core:default" -> {"core", "default"}.
std::pair<std::string, std::string> split_reference(std::string_view reference) {
  // Splits at the last colon because plugin keys contain colons themselves. Without a colon the
  // identifier is empty.
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(reference), ""};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

// Holds the state of one recursive expansion. `manifests` is a reference and must outlive it;
// `visiting` holds the sets open on the current path, not all sets seen so far.
struct Expansion {
  const std::map<std::string, PluginManifest>& manifests;
  std::set<std::string> visiting;

  // Appends (plugin, permission) pairs for a reference within `plugin` or a full reference.
  std::expected<void, std::string> expand(const std::string& plugin, const std::string& identifier,
                                          std::vector<std::pair<std::string, std::string>>& out) {
    auto manifest = manifests.find(plugin);
    if (manifest == manifests.end()) return std::unexpected("unknown plugin \"" + plugin + "\"");
    if (permission_command(identifier)) {
      auto command = *permission_command(identifier);
      auto& commands = manifest->second.commands;
      // A permission must name a command the manifest lists, so a misspelt one fails at resolution
      // instead of producing a grant that no call would match.
      if (std::find(commands.begin(), commands.end(), command) == commands.end())
        return std::unexpected("unknown permission \"" + plugin + ":" + identifier + "\"");
      out.emplace_back(plugin, identifier);
      return {};
    }
    auto set = std::find_if(manifest->second.sets.begin(), manifest->second.sets.end(),
                            [&](const PermissionSet& s) { return s.identifier == identifier; });
    if (set == manifest->second.sets.end())
      return std::unexpected("unknown permission \"" + plugin + ":" + identifier + "\"");
    std::string name = plugin + ":" + identifier;
    // insert reports false when the set is already open further up the path, which would otherwise
    // recurse without end.
    if (!visiting.insert(name).second) return std::unexpected("permission set \"" + name + "\" contains itself");
    for (auto& member : set->permissions) {
      std::expected<void, std::string> result;
      // A bare "allow-x" or "deny-x" belongs to the plugin that owns the set; other members carry
      // their own plugin, such as "core:window:default".
      if (permission_command(member))
        result = expand(plugin, member, out);
      else {
        auto [member_plugin, member_id] = split_reference(member);
        result = expand(member_plugin, member_id, out);
      }
      if (!result) return result;
    }
    // Closing the set lets a sibling name it again. The repeated pairs this yields are removed in
    // resolve_capabilities.
    visiting.erase(name);
    return {};
  }
};

bool grant_matches(const Grant& grant, const CallOrigin& origin) {
  // One matching window or web-view pattern is enough. Two empty lists match no caller.
  bool who = std::any_of(grant.windows.begin(), grant.windows.end(),
                         [&](const std::string& p) { return glob_match(p, origin.window_label); }) ||
             std::any_of(grant.webviews.begin(), grant.webviews.end(),
                         [&](const std::string& p) { return glob_match(p, origin.webview_label); });
  if (!who) return false;
  // A grant covers either local pages or remote ones, never both.
  if (grant.local_origin) return origin.local;
  return !origin.local && glob_match(grant.remote_origin, origin.url_origin);
}

bool any_grant(const std::map<std::string, std::vector<Grant>>& map, std::string_view key, const CallOrigin& origin) {
  auto found = map.find(std::string(key));
  if (found == map.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const Grant& g) { return grant_matches(g, origin); });
}

}  // namespace

std::optional<std::string> permission_command(std::string_view permission, bool* allow) {
  bool is_allow = permission.starts_with("allow-");
  if (!is_allow && !permission.starts_with("deny-")) return std::nullopt;
  // Cuts "allow-" (6 characters) or "deny-" (5), so "deny-set-title" leaves "set-title" and then
  // becomes "set_title". A bare "allow-" is not a permission.
  std::string command(permission.substr(is_allow ? 6 : 5));
  if (command.empty()) return std::nullopt;
  std::replace(command.begin(), command.end(), '-', '_');
  if (allow) *allow = is_allow;
  return command;
}

std::expected<PermissionTable, std::string> resolve_capabilities(const std::map<std::string, PluginManifest>& manifests,
                                                                 const std::vector<Capability>& capabilities) {
  PermissionTable table;
  for (auto& capability : capabilities) {
    Grant grant{capability.windows, capability.webviews, capability.local_origin, "", std::nullopt};
    std::vector<std::pair<std::string, std::string>> permissions;
    for (auto& reference : capability.permissions) {
      auto [plugin, identifier] = split_reference(reference);
      // A fresh Expansion for each reference, so the cycle guard starts empty; the pairs gather in
      // the shared `permissions`.
      Expansion expansion{manifests, {}};
      if (auto result = expansion.expand(plugin, identifier, permissions); !result)
        return std::unexpected(capability.identifier + ": " + result.error());
    }
    std::set<std::string> seen;
    for (auto& [plugin, permission] : permissions) {
      bool allow = false;
      auto command = permission_command(permission, &allow);
      // The dereference holds because expand appends only identifiers that permission_command
      // accepted.
      auto key = command_key(plugin, *command);
      // The sign keeps allow and deny apart. Naming both "core:window:default" and
      // "core:window:allow-title" yields "+plugin:window|title" twice, but a single grant.
      if (!seen.insert((allow ? "+" : "-") + key).second) continue;  // one grant per capability
      (allow ? table.allowed : table.denied)[key].push_back(grant);
    }
  }
  table.check_app_commands = false;
  return table;
}

RuntimeAuthority::RuntimeAuthority(std::map<std::string, PluginManifest> manifests, PermissionTable table)
    : manifests_(std::move(manifests)), table_(std::move(table)) {}

std::optional<std::string> RuntimeAuthority::check(std::string_view key, const CallOrigin& origin) const {
  if (key.starts_with(kPluginPrefix)) {
    // A matching deny beats every allow, and a key with no matching allow is refused. A deny whose
    // patterns miss this caller has no effect on it.
    if (!any_grant(table_.denied, key, origin) && any_grant(table_.allowed, key, origin)) return std::nullopt;
    return std::string(key) + " not allowed on window \"" + origin.window_label + "\"";
  }
  if (!origin.local) return std::string("commands are accepted only from the application's own pages");
  if (table_.check_app_commands && !any_grant(table_.allowed, key, origin))
    return std::string(key) + " not allowed on window \"" + origin.window_label + "\"";
  return std::nullopt;
}

std::expected<std::shared_ptr<const RuntimeAuthority>, std::string> build_runtime_authority(
    std::map<std::string, PluginManifest> manifests, PermissionTable table) {
  // Checks the form of the keys, not whether the manifests know the command: "plugin:window|title"
  // passes, "window|title" does not.
  for (auto* map : {&table.allowed, &table.denied}) {
    for (auto& [key, grants] : *map) {
      if (!key.starts_with(kPluginPrefix) || key.find('|') == std::string::npos)
        return std::unexpected("malformed command key \"" + key + "\"");
      if (grants.empty()) return std::unexpected("command key \"" + key + "\" has no grant");
    }
  }
  return std::make_shared<const RuntimeAuthority>(std::move(manifests), std::move(table));
}

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and lets it cover nothing at first; `mark` is where the text after it
      // is currently being tried.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and the rest is retried. With
      // "ma*n" on "mainn" it first covers "i", finds text left over after "n", then covers "in"
      // and matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The whole pattern must be used up, so an empty pattern matches only empty text.
  return p == pattern.size();
}

}  // namespace hollet::runtime
