// The record an application is built from: its configuration, package information,
// default icon, permission authority, embedded assets and the global interface scripts.
// The application's bundle fills it once (create_app_context); the runtime takes it over
// in run_app and only reads it afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "permissions.h"
#include "types.h"

namespace hollet::runtime {

struct SecuritySettings {
  std::optional<std::string> csp;      // none: pages are served as stored, no policy header
  std::optional<std::string> dev_csp;  // none
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;  // pages never read local files through the runtime
  bool isolation = false;
};

struct ApplicationConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain name; names the data and runtime folders
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  bool with_global_interface = true;
  std::string frontend_dist;  // where the assets came from at build time
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release, empty for none
  std::string build;  // build metadata, empty for none
  bool operator==(const SemanticVersion&) const = default;
};

// "1.0.4" -> {1, 0, 4}; leading zeros, missing parts and stray characters are errors.
std::expected<SemanticVersion, std::string> parse_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package name
};

// RGBA, not premultiplied, rows top to bottom; the pixels are referenced, not owned.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Web assets served to the app's pages. Keys are "/" + file name.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Decompressed bytes of the asset with exactly this key; none when absent.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Every key with its stored (compressed) size.
  virtual std::vector<std::pair<std::string, std::size_t>> list() const = 0;
  // The page's own script hashes followed by the module hashes, CSP source form.
  virtual std::vector<std::string> script_hashes(std::string_view page_key) const = 0;
};

struct ApplicationContext {
  ApplicationConfig config;
  PackageInfo package_info;
  std::optional<WindowIcon> app_icon;
  std::optional<WindowIcon> default_window_icon;
  std::optional<WindowIcon> tray_icon;
  std::shared_ptr<const RuntimeAuthority> authority;
  std::shared_ptr<const AssetSource> assets;
  // Scripts injected at document start into every app page; the runtime's own
  // interface script is added by the runtime itself and need not be listed.
  std::vector<std::string> global_interface_scripts;
};

// The scheme the app's pages are served from: "zorvel://app/index.html".
inline constexpr std::string_view kAssetScheme = "zorvel";
inline constexpr std::string_view kAssetHost = "app";
inline constexpr std::string_view kAppOrigin = "zorvel://app";

// Whether a URL is one of the app's own pages (under kAppOrigin + "/").
bool is_app_url(std::string_view url);

// Content type for an asset key by its extension ("text/javascript" for ".js", ...).
std::string_view content_type_for(std::string_view key);

// The asset key for a request path: the query and fragment dropped; "/" gives
// "/index.html". Percent-escapes are decoded; a path that escapes the root gives none.
std::optional<std::string> asset_key_for_path(std::string_view path);

}  // namespace hollet::runtime
