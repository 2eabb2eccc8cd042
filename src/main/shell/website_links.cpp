/*
 * Opens website pages by appending a path to the given origin and passing the result to the
 * launcher. The dashboard path is a constant and goes straight through, while a path from the
 * caller must first pass is_valid_site_path; a refused one never reaches the launcher. Launcher
 * errors are returned unchanged.
 */
#include "main/shell/website_links.h"

#include <algorithm>

#include "base/utf8.h"

namespace hollet {
namespace {

std::expected<void, std::string> launch_url(std::string_view origin, std::string_view path,
                                            const BrowserLauncher& launch) {
  std::string url(origin);
  url += path;
  return launch(url);
}

}  // namespace

bool is_valid_site_path(std::string_view path) {
  const bool share = is_share_link(path);
  if (path.empty()) return false;
  // The leading slash ends the host part: without it, ".b" after a host "a" would name the host
  // "a.b".
  if (!path.starts_with('/') || path.starts_with("//")) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  // Share links are exempt from the 500-byte limit but not from the other checks.
  if (!share && path.size() > kMaxSitePathBytes) return false;
  return !base::has_control_character(path);  // JSON text is valid UTF-8
}

std::expected<void, std::string> open_dashboard(std::string_view origin, const BrowserLauncher& launch) {
  return launch_url(origin, kDashboardPath, launch);
}

std::expected<void, std::string> open_site_path(std::string_view origin, std::string_view path,
                                                const BrowserLauncher& launch) {
  if (!is_valid_site_path(path)) return std::unexpected(std::string(kInvalidSitePath));
  return launch_url(origin, path, launch);
}

}  // namespace hollet
