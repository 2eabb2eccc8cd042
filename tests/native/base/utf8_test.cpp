/*
 * Pins down UTF-8 handling on fixed byte strings: validation, lossy decoding, counting and cutting
 * by code point, control characters, and trimming or splitting at Unicode white space. The tests
 * share no state, so their order does not matter.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace hollet::base {
namespace {

TEST(Utf8, ValidationAndLossyDecodingAgree) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Bytes that fit no sequence become one U+FFFD each, so C0 AF gives two, while the valid start
  // of a cut-off character collapses into one, as F0 9F 98 does. Literals are split after an
  // escape because a hex escape would take a following b or A as one more digit.
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false, "a" + fffd + "b"},
      {"\xC0\xAF", false, fffd + fffd},                        // overlong '/'
      {"\xED\xA0\x80", false, fffd + fffd + fffd},             // UTF-16 surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82", false, fffd},                               // truncated: one maximal subpart
      {"\xE2\x82"
       "A",
       false, fffd + "A"},
      {"\xF0\x9F\x98", false, fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.lossy;
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8, CountsAndCutsByCodePoint) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
  EXPECT_EQ(count_code_points(text), 300u);
  // Each character here takes two bytes, so 240 of the 300 code points are 480 bytes; a shorter
  // text comes back whole.
  EXPECT_EQ(first_code_points(text, 240).size(), 480u);
  EXPECT_EQ(first_code_points("short", 240), "short");
  EXPECT_EQ(first_code_points("", 240), "");
}

TEST(Utf8, ControlCharactersAreC0DelAndC1) {
  EXPECT_TRUE(has_control_character("a\tb"));
  EXPECT_TRUE(has_control_character("\x7F"));
  EXPECT_TRUE(has_control_character("\xC2\x85"));   // U+0085
  EXPECT_TRUE(has_control_character("\xC2\x9F"));   // U+009F
  EXPECT_FALSE(has_control_character("\xC2\xA0"));  // U+00A0
  EXPECT_FALSE(has_control_character("plain"));
}

TEST(Utf8, TrimsAndSplitsAtUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace(" \t123456\r\n"), "123456");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80"
                                    "abc"
                                    "\xC2\xA0"),
            "abc");  // U+3000, U+00A0
  EXPECT_EQ(trim_unicode_whitespace("123 456"), "123 456");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  // A run of mixed blanks counts as one separator, and blanks at either end yield no empty pieces.
  const auto pieces = split_unicode_whitespace("  GET \t /v1/status   HTTP/1.1 ");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "GET");
  EXPECT_EQ(pieces[1], "/v1/status");
  EXPECT_EQ(pieces[2], "HTTP/1.1");
}

}  // namespace
}  // namespace hollet::base
