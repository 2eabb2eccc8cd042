// The pinned reveal and the interaction update each run one task on the UI thread and wait
// on a one-slot channel; a task dropped unrun closes the channel and reads as interrupted.
#include "main/window_interaction.h"

#include "runtime/channel.h"

namespace hollet {
namespace {

using Result = std::expected<void, std::string>;

template <class Op>
Result await_on_ui_thread(const runtime::App& app, const runtime::Window& window, Op op,
                          std::string_view interrupted) {
  auto [sender, receiver] = runtime::bounded_channel<Result>();
  auto posted = app.run_on_main_thread(
      [window, op = std::move(op), sender = std::move(sender)]() mutable { sender.send(op(window)); });
  if (!posted) return std::unexpected(posted.error());
  auto result = receiver.receive();
  if (!result) return std::unexpected(std::string(interrupted));
  return std::move(*result);
}

}  // namespace

Result reveal_window(const runtime::App& app, const runtime::Window& window, bool pinned) {
  if (pinned)
    return await_on_ui_thread(
        app, window, [](const runtime::Window& w) { return w.show_without_activation(); }, REVEAL_INTERRUPTED);
  if (auto done = window.show(); !done) return done;
  if (auto done = window.unminimize(); !done) return done;
  return window.set_focus();
}

Result apply_window_interaction(const runtime::App& app, const runtime::Window& window, bool pinned) {
  if (auto done = window.set_focusable(!pinned); !done) return done;
  // Runs after the focusable request on the loop, so the caller goes on only once it is applied.
  return await_on_ui_thread(
      app, window,
      [](const runtime::Window& w) -> Result {
        if (!w.exists()) return std::unexpected(std::string("the window no longer exists"));
        return {};
      },
      INTERACTION_INTERRUPTED);
}

}  // namespace hollet
