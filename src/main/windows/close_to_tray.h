// Whether closing "main" hides it to the tray. The main window asks this on every close; the
// tray itself (tray.h) builds the icon, whose id is defined here.
#pragma once

#include <string_view>

#include "main/shell/shared_flags.h"
#include "runtime/app.h"

namespace hollet {

inline constexpr std::string_view kTrayIconId = "main";

// Closing hides "main" to the tray only while the setting is on and a tray host really shows
// the icon; otherwise the window would vanish with no way back.
bool closing_hides_to_tray(const runtime::App& app, const TraySettings& tray);

}  // namespace hollet
