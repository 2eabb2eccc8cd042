// The settings window: a second web window on index.html with the label "settings", built
// hidden by open_settings_window and shown by its page through settings_window_ready.
#pragma once

#include <expected>
#include <string>

#include "main/shell/shared_flags.h"
#include "runtime/app.h"

namespace hollet {

runtime::WindowConfig settings_window_config();

std::expected<void, std::string> open_settings_window(runtime::App& app, const WindowLockState& lock);
bool settings_window_ready(const runtime::Window& caller, const WindowLockState& lock);
std::expected<void, std::string> hide_settings_window(const runtime::Window& caller);

}  // namespace hollet
