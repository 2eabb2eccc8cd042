// Bodies of the HUD window commands: the outline, pinning and the keyboard hand-off. The
// caller check comes first; the window work belongs to hud_shape and window_interaction.
#include <string>

#include "hud_shape/hud_shape.h"
#include "main/command_bodies.h"
#include "window_interaction/window_interaction.h"

namespace hollet {
namespace {

using enum CommandId;

CommandReply set_hud_shape_body(runtime::App& app, const TakenArgs& args) {
  // The label is tested before the shape's bounds.
  if (args.caller() != kMainWindowLabel) return std::unexpected(std::string(kOutlineCallerError));
  auto applied = hud_shape::set_hud_shape(app, *args.window, args.shape("shape"));
  if (!applied) return std::unexpected(applied.error());
  return ReplyJson(*applied);
}

// Always on top, then the interaction mode, for one window.
std::expected<void, std::string> pin_window(runtime::App& app, const runtime::Window& window, bool pinned) {
  if (auto on_top = window.set_always_on_top(pinned); !on_top) return on_top;
  return window_interaction::apply_window_interaction(app, window, pinned);
}

CommandReply set_window_lock_body(runtime::App& app, const TakenArgs& args) {
  if (args.caller() != kMainWindowLabel) return std::unexpected(std::string(kPinningCallerError));
  const bool enabled = args.flag("enabled");
  // Before any window: a window opened from now on follows the new value even if a step fails.
  args.lock->enabled.store(enabled);
  if (auto done = pin_window(app, *args.window, enabled); !done) return std::unexpected(done.error());
  const std::string viewer_label = std::string(kSimulatorLabelPrefix) + "viewer";
  for (std::string_view label : {std::string_view(viewer_label), kSettingsWindowLabel}) {
    auto window = app.window_by_label(label);
    if (!window) continue;
    if (auto done = pin_window(app, *window, enabled); !done) return std::unexpected(done.error());
  }
  return ReplyJson(nullptr);
}

CommandReply request_keyboard_focus_body(runtime::App&, const TakenArgs& args) {
  if (args.caller() != kMainWindowLabel && args.caller() != kSettingsWindowLabel)
    return std::unexpected(std::string(kKeyboardCallerError));
  if (auto focused = args.window->set_focus(); !focused) return std::unexpected(focused.error());
  return ReplyJson(nullptr);
}

}  // namespace

void install_window_bodies(CommandBodies& bodies) {
  bodies[static_cast<std::size_t>(set_hud_shape)] = set_hud_shape_body;
  bodies[static_cast<std::size_t>(set_window_lock)] = set_window_lock_body;
  bodies[static_cast<std::size_t>(request_keyboard_focus)] = request_keyboard_focus_body;
}

}  // namespace hollet
