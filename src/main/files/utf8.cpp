// Decoding follows the Unicode "maximal subpart" practice: a broken sequence is replaced by one
// U+FFFD for the longest prefix that could still have started a valid sequence.
#include "utf8.h"

#include <cstdint>

namespace hollet::files {
namespace {

// Length of the valid sequence at pos, or 0 with *invalid_len set to the maximal subpart length.
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t* invalid_len) {
  // The cast keeps bytes from 0x80 up positive where plain char is signed; the range tests below
  // rely on it.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(pos);
  *invalid_len = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // The default fits any continuation byte; four lead bytes narrow it below, because some of their
  // second bytes would give a forbidden code point.
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out: they could only start two-byte forms of code points below U+0080.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // E0 80 to E0 9F would encode values below U+0800, which fit in two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    // ED A0 and up would encode the surrogates from U+D800.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // F0 8F and below would stay under U+10000, and F4 90 would already be U+110000.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A continuation byte, 0xC0, 0xC1 or anything from 0xF5 starts no sequence, so it is a bad
    // unit of length 1 by itself.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Text that ends early: for a final E2 82 the loop stops at k = 2, and both bytes form one bad
    // unit.
    if (pos + k >= s.size()) {
      *invalid_len = k;
      return 0;
    }
    const std::uint8_t b = byte(pos + k);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    // The byte that fails is not counted, since it may start the next sequence: E2 82 41 gives
    // length 2 and the 41 is then read as "A".
    if (b < min || b > max) {
      *invalid_len = k;
      return 0;
    }
  }
  return need + 1;
}

// Checks nothing itself: len must be the non-zero result of sequence_at for the same pos. E2 82 AC
// gives 0x2000 | 0x80 | 0x2C = U+20AC.
std::uint32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[pos + i])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Length of the (valid) sequence starting at pos; an invalid subpart counts as one U+FFFD unit.
std::size_t unit_at(std::string_view s, std::size_t pos, std::uint32_t* cp) {
  std::size_t bad = 0;
  const std::size_t len = sequence_at(s, pos, &bad);
  if (len == 0) {
    *cp = 0xFFFD;
    // At least 1, so the loops that step by this length always move on.
    return bad;
  }
  *cp = decode_at(s, pos, len);
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0, bad = 0;
  while (pos < bytes.size()) {
    const std::size_t len = sequence_at(bytes, pos, &bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Exact for valid input; a single bad byte grows to three, and the string then enlarges itself.
  out.reserve(bytes.size());
  std::size_t pos = 0, bad = 0;
  while (pos < bytes.size()) {
    const std::size_t len = sequence_at(bytes, pos, &bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      pos += bad;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), one per code point in valid
    // text. Stray continuation bytes in invalid text would go uncounted.
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view first_code_points(std::string_view text, std::size_t max_code_points) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
      // Cuts in front of the first code point too many, so never inside a sequence: with a limit
      // of 1, C3 A9 62 is cut at i = 2.
      if (seen == max_code_points) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

bool has_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::uint32_t cp = 0;
    pos += unit_at(text, pos, &cp);
    // Tests decoded values, not bytes: C2 85 is the control U+0085, while the 0x82 inside E2 82 AC
    // is no control.
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

namespace {

bool is_unicode_whitespace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = unit_at(text, begin, &cp);
    if (!is_unicode_whitespace(cp)) break;
    begin += len;
  }
  // Walk forward remembering where the last non-space unit ended.
  std::size_t end = begin, pos = begin;
  while (pos < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = unit_at(text, pos, &cp);
    pos += len;
    // White space inside the text moves only pos: for "a b " end goes to 1, then 3. Text of white
    // space alone leaves end equal to begin, and the result is empty.
    if (!is_unicode_whitespace(cp)) end = pos;
  }
  return text.substr(begin, end - begin);
}

// The pieces are views into text, so its bytes must outlive them.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0, start = 0;
  bool in_piece = false;
  while (pos < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = unit_at(text, pos, &cp);
    const bool space = is_unicode_whitespace(cp);
    if (space && in_piece) {
      pieces.push_back(text.substr(start, pos - start));
      in_piece = false;
    } else if (!space && !in_piece) {
      start = pos;
      in_piece = true;
    }
    pos += len;
  }
  // A piece that runs to the end of the text has no white space after it to close it in the loop.
  if (in_piece) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace hollet::files
