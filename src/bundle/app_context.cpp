// Assembly of the application context, in the order the runtime expects it: identity,
// the window list, security and interface settings, the asset holder, package
// information, then the permission authority. Any malformed configuration value stops the
// builder with a sentence naming it; the caller reports it and ends start-up.
#include "app_context.h"

#include <memory>

#include "bundle/default_icon.h"
#include "bundle/permissions.h"
#include "bundle/site_config.h"

namespace hollet::bundle {
namespace {

// Reads a required value. A missing key and a failed conversion become separate sentences, each
// starting with where, so the JSON library's type errors do not leave here as exceptions.
template <class T>
std::expected<T, std::string> member(const nlohmann::json& object, const char* key, const std::string& where) {
  auto found = object.find(key);
  if (found == object.end()) return std::unexpected(where + ": \"" + key + "\" is missing");
  try {
    return found->get<T>();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(where + ": \"" + key + "\" has the wrong kind");
  }
}

// Reads an optional value. With an absent key out keeps what it held; a key that is present but of
// the wrong kind is still an error, and out is again left alone.
template <class T>
std::expected<void, std::string> take(const nlohmann::json& object, const char* key, const std::string& where, T& out) {
  if (!object.contains(key)) return {};  // the runtime's default
  auto value = member<T>(object, key, where);
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

}  // namespace

std::expected<runtime::WindowConfig, std::string> read_window_config(const nlohmann::json& window) {
  if (!window.is_object()) return std::unexpected(std::string("a window must be an object"));
  runtime::WindowConfig config;
  // The label is the one required field and is read first, because the later messages identify the
  // window by it.
  auto label = member<std::string>(window, "label", "window");
  if (!label) return std::unexpected(label.error());
  config.label = *label;
  // Gives messages such as: window "main": "width" has the wrong kind.
  std::string where = "window \"" + config.label + "\"";
  std::uint32_t min_width = 0, min_height = 0;
  // The braced list makes every take call, in the order written, before the loop body first runs.
  // All fields are therefore read even after one fails, and the first failure in list order is the
  // one reported.
  for (auto result : {
           take(window, "page", where, config.page),
           take(window, "title", where, config.title),
           take(window, "width", where, config.width),
           take(window, "height", where, config.height),
           take(window, "minWidth", where, min_width),
           take(window, "minHeight", where, min_height),
           take(window, "center", where, config.center),
           take(window, "resizable", where, config.resizable),
           take(window, "maximizable", where, config.maximizable),
           take(window, "minimizable", where, config.minimizable),
           take(window, "closable", where, config.closable),
           take(window, "decorations", where, config.decorations),
           take(window, "transparent", where, config.transparent),
           take(window, "shadow", where, config.shadow),
           take(window, "visible", where, config.visible),
           take(window, "focused", where, config.focused),
           take(window, "focusable", where, config.focusable),
           take(window, "alwaysOnTop", where, config.always_on_top),
           take(window, "skipTaskbar", where, config.skip_taskbar),
           take(window, "zoomHotkeys", where, config.zoom_hotkeys),
       }) {
    if (!result) return std::unexpected(result.error());
  }
  // Zero means not given. One side is enough to set a minimum: minWidth 400 alone gives 400 by 0.
  if (min_width || min_height) config.min_size = runtime::PhysicalSize{min_width, min_height};
  return config;
}

std::expected<runtime::ApplicationContext, std::string> create_app_context_from(const nlohmann::json& document,
                                                                                const EmbeddedAssetTable& assets) {
  if (!document.is_object()) return std::unexpected(std::string("the application configuration is not an object"));
  // Filled step by step and returned only at the end; an early error return drops it, so the
  // caller never receives a partly built context.
  runtime::ApplicationContext context;
  auto& config = context.config;

  // 1. Identity.
  auto name = member<std::string>(document, "productName", "configuration");
  auto version = member<std::string>(document, "version", "configuration");
  auto identifier = member<std::string>(document, "identifier", "configuration");
  // With several of these missing, the message names the first in this order: productName,
  // version, identifier.
  if (!name) return std::unexpected(name.error());
  if (!version) return std::unexpected(version.error());
  if (!identifier) return std::unexpected(identifier.error());
  config.product_name = *name;
  config.version = *version;
  config.identifier = *identifier;

  // 2. Windows.
  auto windows = document.find("windows");
  // A missing key and a value that is not a list are refused alike. An empty list passes here and
  // leaves the context without windows.
  if (windows == document.end() || !windows->is_array())
    return std::unexpected(std::string("configuration: \"windows\" must be a list"));
  for (auto& window : *windows) {
    auto parsed = read_window_config(window);
    // One bad window stops the whole build; it is not skipped.
    if (!parsed) return std::unexpected(parsed.error());
    config.windows.push_back(std::move(*parsed));
  }

  // 3. Security and interface: no content-security policy, no prototype freezing, no
  // asset access to local files, no isolation layer; the global interface is on.
  config.security = runtime::SecuritySettings{};
  config.with_global_interface = true;

  // 4. Build settings.
  config.frontend_dist = document.value("frontendDist", std::string("../ui"));

  // 5. The asset holder refers to the caller's table; nothing is copied or decoded.
  context.assets = std::make_shared<EmbeddedAssetSource>(assets);

  // 6. Package information.
  auto parsed_version = runtime::parse_version(config.version);
  // Step 1 accepted any text as the version. Here it must also parse, since the package
  // information holds the parsed form while the configuration keeps the text.
  if (!parsed_version) return std::unexpected(parsed_version.error());
  // Package data is optional: without the key an empty object takes its place, and authors,
  // description and name become empty texts.
  auto package = document.value("package", nlohmann::json::object());
  context.package_info.name = config.product_name;
  context.package_info.version = *parsed_version;
  context.package_info.authors = package.value("authors", std::string());
  context.package_info.description = package.value("description", std::string());
  context.package_info.crate_name = package.value("name", std::string());

  // 7. Permissions.
  auto table = resolve_permission_table(document.value("capabilities", nlohmann::json::array()));
  // Without "capabilities" the resolver was given an empty list. The error test has to precede the
  // next step, which dereferences the table and moves it away; the table must not be read after
  // that.
  if (!table) return std::unexpected(table.error());
  auto authority = runtime::build_runtime_authority(runtime::core_plugin_manifests(), std::move(*table));
  if (!authority) return std::unexpected(authority.error());

  // 8. Everything into the result.
  context.app_icon = std::nullopt;
  // The pixels are constant program data, so the view of them stays valid for the whole run. Both
  // sides use the same constant because the icon is square.
  context.default_window_icon = runtime::WindowIcon{default_icon_rgba(), kDefaultIconSize, kDefaultIconSize};
  context.tray_icon = std::nullopt;
  context.authority = std::move(*authority);
  context.global_interface_scripts = {};  // the runtime's own interface script is always injected
  return context;
}

std::expected<runtime::ApplicationContext, std::string> create_app_context(const EmbeddedAssetTable& assets) {
  // The last argument turns parse exceptions off. Malformed text then yields a discarded value,
  // which is tested before use so that the caller gets a sentence about bad JSON and not the one
  // about a document that is no object.
  auto document = nlohmann::json::parse(kApplicationJson, nullptr, false);
  if (document.is_discarded()) return std::unexpected(std::string("the application configuration is not valid JSON"));
  return create_app_context_from(document, assets);
}

}  // namespace hollet::bundle
