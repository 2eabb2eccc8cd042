// The default icon is drawn at compile time with integer geometry, so the pixels sit in the
// program's read-only data and nothing is decoded or copied at run time.
#include "default_icon.h"

#include <array>

namespace hollet::bundle {
namespace {

constexpr int N = 32;
using Pixels = std::array<std::uint8_t, N * N * 4>;

struct Rgba {
  int r, g, b, a;
};

constexpr bool inside_pad(int x, int y) {
  constexpr int left = 5, top = 3, right = 27, bottom = 28, radius = 4;
  if (x < left || x > right || y < top || y > bottom) return false;
  int cx = x < left + radius ? left + radius : (x > right - radius ? right - radius : x);
  int cy = y < top + radius ? top + radius : (y > bottom - radius ? bottom - radius : y);
  int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

constexpr Rgba edge_colour(int x, int y, int alpha) {
  // Cyan at the top left to violet at the bottom right.
  int t = x + y;  // 0..62
  return {70 + (170 - 70) * t / 62, 232 + (92 - 232) * t / 62, 240, alpha};
}

constexpr void put(Pixels& p, int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= N || y >= N) return;
  auto i = static_cast<std::size_t>((y * N + x) * 4);
  p[i] = static_cast<std::uint8_t>(c.r);
  p[i + 1] = static_cast<std::uint8_t>(c.g);
  p[i + 2] = static_cast<std::uint8_t>(c.b);
  p[i + 3] = static_cast<std::uint8_t>(c.a);
}

constexpr Pixels draw() {
  Pixels p{};
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      bool in = inside_pad(x, y);
      bool near_out = !inside_pad(x - 1, y) || !inside_pad(x + 1, y) || !inside_pad(x, y - 1) || !inside_pad(x, y + 1);
      bool near_in = inside_pad(x - 1, y) || inside_pad(x + 1, y) || inside_pad(x, y - 1) || inside_pad(x, y + 1);
      if (in && near_out)
        put(p, x, y, edge_colour(x, y, 255));
      else if (in)
        put(p, x, y, {16, 24, 50, 255});
      else if (near_in)
        put(p, x, y, edge_colour(x, y, 96));  // the glow just outside
    }
  }
  // Binding tabs down the left edge.
  for (int tab = 0; tab < 4; ++tab)
    for (int y = 7 + tab * 5; y < 9 + tab * 5; ++y)
      for (int x = 3; x < 8; ++x) put(p, x, y, {84, 226, 236, 255});
  // Three text lines.
  constexpr int line_ends[3] = {23, 23, 17};
  for (int line = 0; line < 3; ++line)
    for (int x = 10; x <= line_ends[line]; ++x) put(p, x, 9 + line * 4, {198, 204, 214, 255});
  // Gold clock badge with a darker rim and two hands.
  constexpr int cx = 24, cy = 24;
  for (int y = cy - 6; y <= cy + 6; ++y) {
    for (int x = cx - 6; x <= cx + 6; ++x) {
      int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d <= 16)
        put(p, x, y, {244, 194, 64, 255});
      else if (d <= 30)
        put(p, x, y, {178, 128, 28, 255});
    }
  }
  for (int y = cy - 3; y <= cy; ++y) put(p, cx, y, {20, 26, 48, 255});
  for (int x = cx; x <= cx + 2; ++x) put(p, x, cy, {20, 26, 48, 255});
  return p;
}

constexpr Pixels kIcon = draw();

}  // namespace

std::span<const std::uint8_t> default_icon_rgba() { return kIcon; }

}  // namespace hollet::bundle
