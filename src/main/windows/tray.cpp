/*
 * Builds the tray icon and answers its events. Menu choices and left clicks arrive through the
 * handlers given in build_tray and lead to the main window's reveal, placement save and exit.
 * Windows hear whether the icon is shown from tell_windows_tray_shown, which runs both as the
 * icon's own callback and after each successful set_tray_enabled.
 */
#include "main/windows/tray.h"

#include "main/windows/main_window.h"
#include "main/windows/window_labels.h"

namespace hollet {
namespace {

void tell_windows_tray_shown(runtime::App& app, bool shown) {
  const runtime::Json payload = {{"shown", shown}};
  // A failed emit is dropped, so the remaining windows are still told.
  for (const runtime::Window& window : app.windows()) (void)window.emit(kTrayShownEvent, payload);
}

}  // namespace

std::expected<void, std::string> build_tray(runtime::App& app) {
  runtime::TrayIconConfig config{
      .id = std::string(kTrayIconId),
      .tooltip = std::string(kTrayTooltip),
      .menu = {{std::string(kTrayShowId), "Show Tavrin"},
               {std::string(kTrayHideId), "Hide Tavrin"},
               {std::string(kTrayQuitId), "Quit"}},
      .menu_on_left_click = false,
      .icon = app.default_window_icon(),
      .on_menu = on_tray_menu_event,
      .on_icon = on_tray_icon_event,
      .on_shown = tell_windows_tray_shown,
  };
  return app.build_tray_icon(std::move(config));
}

void on_tray_menu_event(runtime::App& app, std::string_view item_id) {
  if (item_id == kTrayShowId) {
    reveal_main_window(app);
  } else if (item_id == kTrayHideId) {
    // The save precedes the hide, since a hidden window is not measured.
    if (auto main = app.window_by_label(kMainWindowLabel)) {
      (void)save_main_window_placement(app, *main);
      (void)main->hide();
    }
  } else if (item_id == kTrayQuitId) {
    if (auto main = app.window_by_label(kMainWindowLabel)) (void)save_main_window_placement(app, *main);
    exit_after_placement_writes(app);
  }
}

// Only the button's release counts, so a press and release reveal the window once.
void on_tray_icon_event(runtime::App& app, const runtime::TrayIconEvent& event) {
  if (event.kind == runtime::TrayIconEventKind::Click && event.button == runtime::MouseButton::Left &&
      event.state == runtime::MouseButtonState::Up)
    reveal_main_window(app);
}

std::expected<bool, std::string> set_tray_enabled(runtime::App& app, TraySettings& tray, bool enabled) {
  if (!app.has_tray_icon(kTrayIconId)) return std::unexpected(std::string(kTrayUnavailable));
  if (auto changed = app.set_tray_visible(kTrayIconId, enabled); !changed) return std::unexpected(changed.error());
  tray.enabled.store(enabled);
  // Sends the icon's real state, not the flag: enabled without a tray host to show it is reported
  // as false.
  tell_windows_tray_shown(app, app.tray_icon_shown(kTrayIconId));
  return enabled;
}

}  // namespace hollet
