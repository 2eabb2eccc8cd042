// The tray icon "main" with its menu "Show Tavrin", "Hide Tavrin", "Quit": built visible at
// start-up, shown or hidden by the player's "Keep in system tray" setting through
// set_tray_enabled, which is the only writer of TraySettings.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "main/shell/shared_flags.h"
#include "main/windows/close_to_tray.h"
#include "runtime/app.h"

namespace hollet {

inline constexpr std::string_view kTrayTooltip = "Zorvel Hollet";
inline constexpr std::string_view kTrayShowId = "tray-show";
inline constexpr std::string_view kTrayHideId = "tray-hide";
inline constexpr std::string_view kTrayQuitId = "tray-quit";
inline constexpr std::string_view kTrayUnavailable = "System tray icon is unavailable.";
// Told to every window whenever a tray host takes the icon or lets it go, and after every
// set_tray_enabled: {"shown": bool}. The close button's title follows it.
inline constexpr std::string_view kTrayShownEvent = "tray-icon-shown";

std::expected<void, std::string> build_tray(runtime::App& app);

void on_tray_menu_event(runtime::App& app, std::string_view item_id);
void on_tray_icon_event(runtime::App& app, const runtime::TrayIconEvent& event);

// Shows or hides the icon, then stores the flag; a failure leaves the flag as it was.
std::expected<bool, std::string> set_tray_enabled(runtime::App& app, TraySettings& tray, bool enabled);

}  // namespace hollet
