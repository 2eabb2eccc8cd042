// The runtime's ten core plugin manifests: each plugin's commands and its one default set.
// Every command has an "allow-" and a "deny-" permission (hyphens for underscores); the
// "core" plugin has no commands and its default set names the nine others' default sets.
#include <algorithm>

#include "permissions.h"

namespace hollet::runtime {
namespace {

// Builds the fixed catalogue that capability references are resolved against. plugin_lists holds
// the raw data as pairs of command lists; build_manifests turns each pair into a manifest and adds
// the "core" entry that ties them together. core_plugin_manifests builds the map on first use and
// hands out the same one afterwards. To add a plugin, give it an entry in plugin_lists and, if
// "core:default" is to cover it, a name in the loop of build_manifests.
struct PluginList {
  const char* key;
  std::vector<std::string> defaults;  // commands in the default set
  std::vector<std::string> others;    // commands outside it
};

// Must stay the inverse of permission_command: "set_icon" becomes "allow-set-icon" and is read
// back as "set_icon". A command with a hyphen in its own name would not survive the round trip.
std::string allow_permission(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return "allow-" + command;
}

// The list a command sits in decides whether the default set grants it. In core:window, "title" is
// in the first list and comes with "core:window:default"; "set_title" is in the second and has to
// be named as "core:window:allow-set-title". A command belongs in one list only, since both are
// appended to the manifest without a check for duplicates.
std::vector<PluginList> plugin_lists() {
  return {
      {"core:app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "runtime_version",
        "supports_multiple_windows", "version"},
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
        "set_app_theme", "set_dock_visibility"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {}},
      {"core:resources", {"close"}, {}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"core:webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
      {"core:window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"},
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
  };
}

std::map<std::string, PluginManifest> build_manifests() {
  std::map<std::string, PluginManifest> manifests;
  // Starts with one empty default set, which the loop below fills through sets[0]. Each name it
  // adds must equal a key in plugin_lists, or expanding "core:default" fails with an unknown
  // plugin.
  PluginManifest core{"core", {}, {PermissionSet{"default", "", {}}}};
  // The order in which the core default set names the plugin sets.
  for (const char* key : {"core:path", "core:event", "core:window", "core:webview", "core:app", "core:image",
                          "core:resources", "core:menu", "core:tray"})
    core.sets[0].permissions.push_back(std::string(key) + ":default");
  // Moved only once the set is complete, as `core` must not be used after this.
  manifests.emplace("core", std::move(core));

  for (auto& list : plugin_lists()) {
    // The same shape as "core": sets[0] is the default set and exists before the commands are
    // added.
    PluginManifest manifest{list.key, {}, {PermissionSet{"default", "", {}}}};
    for (auto& command : list.defaults) {
      manifest.commands.push_back(command);
      // The set takes allow permissions only; a "deny-" permission takes effect only where a
      // capability or set names it.
      manifest.sets[0].permissions.push_back(allow_permission(command));
    }
    // These commands become known to the manifest, so references to them resolve, but they stay
    // out of the default set.
    for (auto& command : list.others) manifest.commands.push_back(command);
    // Merges the two lists into one alphabetical order; in core:webview, "create_webview" from the
    // second list ends up before "get_all_webviews" from the first. The default set keeps the
    // order of its list.
    std::sort(manifest.commands.begin(), manifest.commands.end());
    // emplace keeps the first entry, so a repeated key in plugin_lists would be dropped silently.
    manifests.emplace(list.key, std::move(manifest));
  }
  return manifests;
}

}  // namespace

const std::map<std::string, PluginManifest>& core_plugin_manifests() {
  // A local static is initialised once even when several threads call first, and the returned
  // reference stays valid until the program's statics are destroyed.
  static const auto manifests = build_manifests();
  return manifests;
}

}  // namespace hollet::runtime
