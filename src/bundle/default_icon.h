// The default window icon: 32 x 32 RGBA (not premultiplied, rows top to bottom), constant
// data of the program. A dark navy note pad with rounded corners and a glowing edge from
// cyan (top left) to violet (bottom right), cyan binding tabs down its left edge, three
// light-grey text lines and a small gold clock badge at the lower right.
#pragma once

#include <cstdint>
#include <span>

namespace hollet::bundle {

inline constexpr std::uint32_t kDefaultIconSize = 32;

std::span<const std::uint8_t> default_icon_rgba();

}  // namespace hollet::bundle
