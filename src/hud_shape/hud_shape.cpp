// The outline's checks, its UI-thread work and the cache that spares the platform an
// unchanged region. The region is set in client coordinates: on X11 the input shape belongs
// to the client window itself, so there is no frame offset to add.
#include "hud_shape/hud_shape.h"

#include <utility>

#include "runtime/channel.h"

namespace hollet::hud_shape {
namespace {

// One slot per UI thread (in practice the only one).
struct OutlineSlot {
  std::uint64_t window_id = 0;
  AppliedOutline outline;
};
thread_local std::optional<OutlineSlot> applied_outline;

bool rectangle_fits(const InputRect& rect, std::int32_t width, std::int32_t height) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom > rect.top && rect.right > rect.left &&
         rect.bottom <= height;
}

}  // namespace

bool outline_is_valid(const HudShape& shape) {
  if (shape.width < 1 || shape.width > kMaxOutlineSide) return false;
  if (shape.height < 1 || shape.height > kMaxOutlineSide) return false;
  if (shape.rectangles.empty() || shape.rectangles.size() > kMaxOutlineRectangles) return false;
  for (const InputRect& rect : shape.rectangles)
    if (!rectangle_fits(rect, shape.width, shape.height)) return false;
  return true;
}

bool outline_is_cached(const AppliedOutline& candidate) {
  return applied_outline && applied_outline->outline == candidate;
}

void remember_outline(std::uint64_t window_id, AppliedOutline candidate) {
  applied_outline = OutlineSlot{window_id, std::move(candidate)};
}

void forget_outline(std::uint64_t window_id) {
  if (applied_outline && applied_outline->window_id == window_id) applied_outline.reset();
}

std::expected<bool, std::string> apply_hud_outline(const runtime::Window& window, const HudShape& shape) {
  auto handle = window.native_handle();
  if (!handle) return std::unexpected(handle.error());
  auto client = window.inner_size();
  if (!client) return std::unexpected(client.error());
  // A resize under way or a rounding at a fractional scale: the page measures again.
  if (client->width != static_cast<std::uint32_t>(shape.width) ||
      client->height != static_cast<std::uint32_t>(shape.height))
    return false;
  AppliedOutline candidate{*handle, shape.width, shape.height, shape.rectangles};
  if (outline_is_cached(candidate)) return true;
  if (auto set = window.set_shape(shape.rectangles); !set) return std::unexpected(set.error());
  remember_outline(window.id(), std::move(candidate));
  return true;
}

std::expected<bool, std::string> set_hud_shape(const runtime::App& app, const runtime::Window& window,
                                               const HudShape& shape) {
  if (!outline_is_valid(shape)) return std::unexpected(std::string(kInvalidOutline));
  using Result = std::expected<bool, std::string>;
  auto [sender, receiver] = runtime::bounded_channel<Result>();
  auto posted = app.run_on_main_thread(
      [window, shape, sender = std::move(sender)]() mutable { sender.send(apply_hud_outline(window, shape)); });
  if (!posted) return std::unexpected(posted.error());
  auto result = receiver.receive();
  if (!result) return std::unexpected(std::string(kOutlineInterrupted));
  return std::move(*result);
}

void on_window_event(runtime::App&, const runtime::Window& window, runtime::WindowEvent& event) {
  // X window ids are reused: a region remembered for a window that is gone could match a
  // later window's handle and leave that window without its region.
  if (event.kind == runtime::WindowEventKind::Unrealized || event.kind == runtime::WindowEventKind::Destroyed)
    forget_outline(window.id());
}

}  // namespace hollet::hud_shape
