/*
 * Opens, shows and closes the settings window as the lock flag asks: while it is on, the window is
 * created on top and does not take the focus. An open window is only revealed; a new one is
 * created hidden, gets its interaction mode, and appears when its page calls
 * settings_window_ready.
 */
#include "main/windows/settings_window.h"

#include "main/windows/window_labels.h"
#include "window_interaction/window_interaction.h"

namespace hollet {

runtime::WindowConfig settings_window_config() {
  runtime::WindowConfig config = window_interaction::companion_window_config(
      std::string(kSettingsWindowLabel), "index.html", "Zorvel Hollet Settings", runtime::PhysicalSize{620, 700});
  config.visible = false;  // its page shows it once the dialog is drawn
  return config;
}

std::expected<void, std::string> open_settings_window(runtime::App& app, const WindowLockState& lock) {
  // Read once, so creation and the interaction update agree even if the flag changes meanwhile.
  const bool pinned = lock.enabled.load();
  if (const auto open = app.window_by_label(kSettingsWindowLabel))
    return window_interaction::reveal_window(app, *open, pinned);
  runtime::WindowConfig config = settings_window_config();
  config.always_on_top = pinned;
  config.focusable = !pinned;
  const auto window = app.create_window(std::move(config));
  if (!window) return std::unexpected(window.error());
  return window_interaction::apply_window_interaction(app, *window, pinned);
}

// False means the wrong window asked; a failed show or focus still answers true.
bool settings_window_ready(const runtime::Window& caller, const WindowLockState& lock) {
  if (caller.label() != kSettingsWindowLabel) return false;
  (void)caller.show();
  if (!lock.enabled.load()) (void)caller.set_focus();
  return true;
}

std::expected<void, std::string> hide_settings_window(const runtime::Window& caller) {
  if (caller.label() != kSettingsWindowLabel) return std::unexpected(std::string(kSettingsCallerError));
  return caller.close();
}

}  // namespace hollet
