/*
 * Opens, shows and closes the settings window. A new window is created invisible and appears once
 * it calls settings_window_ready itself; one that is already open is revealed instead of created
 * again. The shared lock flag decides whether the window stays on top and may take the focus.
 */
#include "main/settings_window.h"

#include "main/command_bodies.h"
#include "window_interaction/window_interaction.h"

namespace hollet {

runtime::WindowConfig settings_window_config() {
  runtime::WindowConfig config;
  config.label = std::string(SETTINGS_WINDOW_LABEL);
  config.page = "index.html";
  config.title = "Zorvel Hollet Settings";
  config.width = 620;
  config.height = 700;
  config.min_size = runtime::PhysicalSize{500, 620};
  config.center = true;
  config.resizable = true;
  config.maximizable = true;
  config.decorations = false;
  config.shadow = false;
  config.transparent = true;
  config.visible = false;
  config.focused = false;
  return config;
}

std::expected<void, std::string> open_settings_window(runtime::App& app, const WindowLockState& lock) {
  // Read once, so the window's configuration and the interaction applied after creation agree even
  // if the flag changes meanwhile.
  const bool pinned = lock.enabled.load();
  if (const auto open = app.window_by_label(SETTINGS_WINDOW_LABEL)) return window_interaction::reveal_window(app, *open, pinned);
  runtime::WindowConfig config = settings_window_config();
  config.always_on_top = pinned;
  config.focusable = !pinned;
  const auto window = app.create_window(std::move(config));
  if (!window) return std::unexpected(window.error());
  return window_interaction::apply_window_interaction(app, *window, pinned);
}

bool settings_window_ready(const runtime::Window& caller, const WindowLockState& lock) {
  if (caller.label() != SETTINGS_WINDOW_LABEL) return false;
  (void)caller.show();
  // A locked window is shown without taking the focus. The flag is read afresh, as it may have
  // changed since the window was opened.
  if (!lock.enabled.load()) (void)caller.set_focus();
  return true;
}

std::expected<void, std::string> hide_settings_window(const runtime::Window& caller) {
  if (caller.label() != SETTINGS_WINDOW_LABEL) return std::unexpected(std::string(SETTINGS_CALLER_ERROR));
  return caller.close();
}

}  // namespace hollet
