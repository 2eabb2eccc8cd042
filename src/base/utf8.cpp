// Decoding follows the Unicode "maximal subpart" practice: a broken sequence is replaced by one
// U+FFFD for the longest prefix that could still have started a valid sequence.
#include "base/utf8.h"

#include <cstdint>

namespace hollet::base {
namespace {

// Length of the (valid) sequence starting at pos; an invalid subpart counts as one U+FFFD unit.
std::size_t unit_at(std::string_view s, std::size_t pos, std::uint32_t* cp) {
  // pos must be below s.size(), as the decoder reads that byte unchecked. The length is at least 1
  // even for a broken sequence, so loops that add it always advance.
  const Utf8Unit unit = decode_utf8_at(s, pos);
  *cp = unit.valid ? unit.code_point : 0xFFFD;
  return unit.length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Utf8Unit unit = decode_utf8_at(bytes, pos);
    if (!unit.valid) return false;
    pos += unit.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: one broken byte becomes three bytes of replacement, so the output can
  // outgrow it.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Utf8Unit unit = decode_utf8_at(bytes, pos);
    if (unit.valid)
      out.append(bytes.substr(pos, unit.length));
    else
      out += kReplacementUtf8;
    pos += unit.length;
  }
  return out;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Continuation bytes have the form 10xxxxxx; skipping them counts each sequence once, so C3 A9
    // adds 1.
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view cut_to_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // sequence, so end steps back: C3 A9 with limit 1 gives an empty result.
  std::size_t end = limit;
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view first_code_points(std::string_view text, std::size_t max_code_points) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
      // Stopping at the next lead byte, not right after the last wanted one, keeps that
      // character's continuation bytes.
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
    // Bytes alone would not do: U+0085 is C2 85, but 85 also occurs inside other characters.
    pos += unit_at(text, pos, &cp);
    if (is_control_character(cp)) return true;
  }
  return false;
}

namespace {

bool is_unicode_whitespace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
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
    // Inner spaces survive because a later non-space unit moves end past them: "a b " ends at 3.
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
  // Text that does not end in white space leaves its last piece open.
  if (in_piece) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace hollet::base
