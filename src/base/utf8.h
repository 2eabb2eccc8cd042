// UTF-8, decoded in one place for the whole program: strict validation (no overlong forms,
// no surrogates, nothing above U+10FFFF), lossy decoding that replaces each maximal invalid
// subpart with U+FFFD, and code point counting for limits stated in characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hollet::base {

inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One step of decoding. A valid unit carries its code point and byte length; an invalid one
// has the length of the maximal subpart (at least 1) that stands for one U+FFFD.
struct Utf8Unit {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool valid = false;
};

// Inline: the validators call this per code point on their hot path.
inline Utf8Unit decode_utf8_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return {0, k, false};
    const std::uint8_t b = byte(pos + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0, k, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

bool is_valid_utf8(std::string_view bytes);

// Valid input comes back unchanged; every invalid sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Number of code points in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

// The first max_code_points code points of valid UTF-8 text (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t max_code_points);

// At most `limit` bytes of UTF-8 text, cut before a sequence rather than inside it.
std::string_view cut_to_bytes(std::string_view text, std::size_t limit);

// U+0000..U+001F and U+007F..U+009F.
constexpr bool is_control_character(char32_t code_point) {
  return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

// True when valid UTF-8 text holds a control character.
bool has_control_character(std::string_view text);

// Valid UTF-8 text without the Unicode white space (White_Space property) at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// Valid UTF-8 text split at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace hollet::base
