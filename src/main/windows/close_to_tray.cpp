/*
 * Hiding on close needs both the stored setting and the live icon.
 */
#include "main/windows/close_to_tray.h"

namespace hollet {

bool closing_hides_to_tray(const runtime::App& app, const TraySettings& tray) {
  return tray.enabled.load() && app.tray_icon_shown(kTrayIconId);
}

}  // namespace hollet
