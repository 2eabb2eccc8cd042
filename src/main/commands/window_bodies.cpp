// Bodies of the HUD window commands: the outline, pinning and the keyboard hand-off. The
// caller check comes first; the window work belongs to hud_shape and window_interaction.
#include "main/commands/window_bodies.h"

#include <string>

#include "hud_shape/hud_shape.h"
#include "main/windows/window_labels.h"
#include "window_interaction/window_interaction.h"

namespace hollet {
namespace {

// Always on top, then the interaction mode, for one window.
std::expected<void, std::string> pin_window(runtime::App& app, const runtime::Window& window, bool pinned) {
  if (auto on_top = window.set_always_on_top(pinned); !on_top) return on_top;
  return window_interaction::apply_window_interaction(app, window, pinned);
}

}  // namespace

CommandReply set_hud_shape_body(runtime::App& app, const ArgsOf<CommandId::set_hud_shape>& args) {
  // The label is tested before the shape's bounds.
  if (args.caller() != kMainWindowLabel) return std::unexpected(std::string(kOutlineCallerError));
  auto applied = hud_shape::set_hud_shape(app, args.get<"window">(), args.get<"shape">());
  if (!applied) return std::unexpected(applied.error());
  return ReplyJson(*applied);
}

CommandReply set_window_lock_body(runtime::App& app, const ArgsOf<CommandId::set_window_lock>& args) {
  if (args.caller() != kMainWindowLabel) return std::unexpected(std::string(kPinningCallerError));
  const bool enabled = args.get<"enabled">();
  // Before any window: a window opened from now on follows the new value even if a step fails.
  args.get<"lock">().enabled.store(enabled);
  if (auto done = pin_window(app, args.get<"window">(), enabled); !done) return std::unexpected(done.error());
  const std::string viewer_label = std::string(kSimulatorLabelPrefix) + "viewer";
  for (std::string_view label : {std::string_view(viewer_label), kSettingsWindowLabel}) {
    auto window = app.window_by_label(label);
    if (!window) continue;
    if (auto done = pin_window(app, *window, enabled); !done) return std::unexpected(done.error());
  }
  return ReplyJson(nullptr);
}

CommandReply request_keyboard_focus_body(runtime::App&, const ArgsOf<CommandId::request_keyboard_focus>& args) {
  if (args.caller() != kMainWindowLabel && args.caller() != kSettingsWindowLabel)
    return std::unexpected(std::string(kKeyboardCallerError));
  if (auto focused = args.get<"window">().set_focus(); !focused) return std::unexpected(focused.error());
  return ReplyJson(nullptr);
}

}  // namespace hollet
