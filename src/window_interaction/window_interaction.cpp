// Window reveal and interaction mode over the runtime's window requests. Requests queued to
// the UI loop (focusable, show, ...) take effect in order before a task posted after them.
#include "window_interaction/window_interaction.h"

#include <utility>

#include "runtime/channel.h"

namespace hollet::window_interaction {

runtime::WindowConfig companion_window_config(std::string label, std::string page, std::string title,
                                              runtime::PhysicalSize size) {
  runtime::WindowConfig config;
  config.label = std::move(label);
  config.page = std::move(page);
  config.title = std::move(title);
  config.width = size.width;
  config.height = size.height;
  config.min_size = runtime::PhysicalSize{500, 620};
  config.center = true;
  config.resizable = true;
  config.maximizable = true;
  config.decorations = false;
  config.shadow = false;
  config.transparent = true;
  config.focused = false;
  return config;
}
namespace {

using Done = std::expected<void, std::string>;

// Runs `work` on the UI thread and waits for its result; a task dropped unrun gives
// `interrupted`.
template <class Work>
Done on_ui_thread(const runtime::App& app, std::string_view interrupted, Work work) {
  auto [sender, receiver] = runtime::bounded_channel<Done>();
  auto posted =
      app.run_on_main_thread([work = std::move(work), sender = std::move(sender)]() mutable { sender.send(work()); });
  if (!posted) return std::unexpected(posted.error());
  auto result = receiver.receive();
  if (!result) return std::unexpected(std::string(interrupted));
  return std::move(*result);
}

}  // namespace

Done reveal_window(const runtime::App& app, const runtime::Window& window, bool pinned) {
  if (pinned) return on_ui_thread(app, kRevealInterrupted, [window] { return window.show_without_activation(); });
  if (auto shown = window.show(); !shown) return shown;
  if (auto restored = window.unminimize(); !restored) return restored;
  return window.set_focus();
}

Done apply_window_interaction(const runtime::App& app, const runtime::Window& window, bool pinned) {
  if (auto focusable = window.set_focusable(!pinned); !focusable) return focusable;
  return on_ui_thread(app, kInteractionInterrupted, [window] { return install_non_activating_input(window); });
}

Done install_non_activating_input(const runtime::Window& window) { return window.install_non_activating_input(); }

Done configure_hud_resize_boundaries(const runtime::Window& window) { return window.configure_resize_boundaries(); }

}  // namespace hollet::window_interaction
