// UTF-8 helpers shared by the file readers and the bridge: strict validation (no overlong forms,
// no surrogates, nothing above U+10FFFF), lossy decoding that replaces each maximal invalid
// subpart with U+FFFD, and code point counting for limits stated in characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hollet::files {

bool is_valid_utf8(std::string_view bytes);

// Valid input comes back unchanged; every invalid sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Number of code points in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

// The first max_code_points code points of valid UTF-8 text (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t max_code_points);

// True when valid UTF-8 text holds a code point in U+0000..U+001F or U+007F..U+009F.
bool has_control_character(std::string_view text);

// Valid UTF-8 text without the Unicode white space (White_Space property) at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// Valid UTF-8 text split at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace hollet::files
