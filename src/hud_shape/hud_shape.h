// The HUD outline: the page measures its panel and tabs in physical pixels and sends them as
// a HudShape; the window then takes input (and, where nothing composites, is drawn) only
// inside their union, so clicks beside the panel reach whatever lies beneath the HUD.
//
// set_hud_shape checks the shape, posts the window work to the UI thread and waits for it
// on a one-slot channel. The UI-thread side skips a shape it already applied to the same
// platform window; that memory is dropped when the platform window goes (unrealize or
// destroy), so a window realized again always gets its region.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app.h"

namespace hollet {

// One box of the outline in client coordinates (physical pixels, right and bottom
// exclusive): the runtime's shape rectangle.
using InputRect = runtime::ShapeRect;

struct HudShape {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<InputRect> rectangles;
  bool operator==(const HudShape&) const = default;
};

namespace hud_shape {

inline constexpr std::int32_t kMaxOutlineSide = 32768;
inline constexpr std::size_t kMaxOutlineRectangles = 7;

inline constexpr std::string_view kInvalidOutline = "Invalid Hollet outline";
inline constexpr std::string_view kOutlineInterrupted = "Outline update was interrupted";

// The last outline the platform accepted on this UI thread.
struct AppliedOutline {
  std::uint64_t window_handle = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<InputRect> rectangles;
  bool operator==(const AppliedOutline&) const = default;
};

// Sizes 1..32768, 1..7 rectangles, each inside the size with a positive width and height.
bool outline_is_valid(const HudShape& shape);

// UI thread only: the thread's AppliedOutline.
// The slot also notes the runtime's id of the window the handle belonged to.
bool outline_is_cached(const AppliedOutline& candidate);
void remember_outline(std::uint64_t window_id, AppliedOutline candidate);
// Drops the remembered outline when it was set on that window.
void forget_outline(std::uint64_t window_id);

// UI thread: true when applied (now or already), false when the window's client size is not
// the shape's (nothing changed), otherwise the error text.
std::expected<bool, std::string> apply_hud_outline(const runtime::Window& window, const HudShape& shape);

// The command's body after its caller check: validity, then the UI-thread work, awaited.
std::expected<bool, std::string> set_hud_shape(const runtime::App& app, const runtime::Window& window,
                                               const HudShape& shape);

// Window-event hook: forgets the outline of a platform window that is unrealized or destroyed.
void on_window_event(runtime::App& app, const runtime::Window& window, runtime::WindowEvent& event);

}  // namespace hud_shape
}  // namespace hollet
