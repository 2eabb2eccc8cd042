// Website pages opened in the player's browser: the dashboard and site-relative paths that the
// page took from the website. The address is always the configured origin followed by the path
// exactly as sent, so the checks below are what keeps it on the website.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "main/bridge/validation/share_link.h"

namespace hollet {

inline constexpr std::string_view kInvalidSitePath = "Invalid Norvessa path";
inline constexpr std::string_view kDashboardPath = "/hollet";
inline constexpr std::size_t kMaxSitePathBytes = 500;

// Starts the browser on an address; the error is the system's text.
using BrowserLauncher = std::function<std::expected<void, std::string>(const std::string& url)>;

// True for a path that may follow the website's origin. Control characters (U+0000 to U+001F,
// U+007F to U+009F) are refused too: they would change what the launched address means.
bool is_valid_site_path(std::string_view path);

std::expected<void, std::string> open_dashboard(std::string_view origin, const BrowserLauncher& launch);
std::expected<void, std::string> open_site_path(std::string_view origin, std::string_view path,
                                                const BrowserLauncher& launch);

}  // namespace hollet
