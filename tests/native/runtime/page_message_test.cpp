// Reading page messages: lone surrogates and broken UTF-8 become U+FFFD, escapes that
// merely look like surrogates stay, and what is not a call is refused with a reason.
#include <gtest/gtest.h>

#include "runtime/context.h"
#include "runtime/page_message.h"

namespace hollet::runtime {
namespace {

TEST(PageMessage, RepairsOnlyWhatWouldBreakTheParse) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases{
      {R"("\ud800")", R"("\uFFFD")"},
      {R"("\udc00x")", R"("\uFFFDx")"},
      {R"("\ud800\u0041")", R"("\uFFFD\u0041")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\ud83d\ud83d\ude00")", R"("\uFFFD\ud83d\ude00")"},
      {R"("\\ud800")", R"("\\ud800")"},  // an escaped backslash, then plain text
      {"\"a\xff"
       "b\"",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\"\xED\xA0\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
      {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {"\"\xE2\x82\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // truncated sequence
  };
  for (auto& c : cases) {
    EXPECT_EQ(repair_json_text(c.in), c.out) << c.in;
    // The parser gets the unrepaired text, so it has to cope with these inputs itself, without the
    // caller repairing them first.
    EXPECT_TRUE(parse_page_json(c.in)) << c.in;
  }
}

TEST(PageMessage, RefusesWhatIsNotACall) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> id;
    std::string error;
  };
  // The error carries the call id as soon as one could be read, so a bad command still reports 4
  // and bad arguments still report 5. Failures before that point, including a negative id or a
  // leading byte order mark, leave it empty.
  const std::vector<Case> cases{
      {"not json", std::nullopt, "the message is not valid JSON"},
      {"\xEF\xBB\xBF{\"id\":1,\"cmd\":\"x\"}", std::nullopt, "the message is not valid JSON"},
      {"[1]", std::nullopt, "the message is not an object"},
      {R"({"cmd":"x"})", std::nullopt, "the message has no call id"},
      {R"({"id":-1,"cmd":"x"})", std::nullopt, "the message has no call id"},
      {R"({"id":4,"cmd":7})", 4, "the message names no command"},
      {R"({"id":5,"cmd":"x","args":"a"})", 5, "command arguments must be an object"},
  };
  for (auto& c : cases) {
    auto message = parse_page_message(c.text);
    ASSERT_FALSE(message) << c.text;
    EXPECT_EQ(message.error().id, c.id) << c.text;
    EXPECT_EQ(message.error().text, c.error) << c.text;
  }
  // Null arguments are accepted and arrive as an empty object, unlike the string refused above.
  auto ok = parse_page_message(R"({"id":9,"cmd":"bridge_info","args":null})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->id, 9u);
  EXPECT_EQ(ok->command, "bridge_info");
  EXPECT_EQ(ok->args, nlohmann::json::object());
}

TEST(AssetPaths, QueryIgnoredAndOnlyPlainPathsAllowed) {
  struct Case {
    std::string path;
    std::optional<std::string> key;
  };
  // The path ends at the first ? or #, so "?v=1?x" is dropped whole. Dot segments are judged after
  // percent decoding, which is why %2e%2e is refused like a plain "..", and an incomplete or
  // non-hex escape refuses the path.
  const std::vector<Case> cases{
      {"/app.js?v=20260906-6", "/app.js"},
      {"/index.html#top", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/task-deck.css?v=1?x", "/task-deck.css"},
      {"/My%20File.css", "/My File.css"},
      {"/../secret", std::nullopt},
      {"/a/./b.js", std::nullopt},
      {"/%2e%2e/x", std::nullopt},
      {"/a%00.js", std::nullopt},
      {"/a%zz.js", std::nullopt},
      {"/a%2", std::nullopt},
      {"/a\\b.js", std::nullopt},
      {"/ui/index.html", "/ui/index.html"},  // a directory in front is another key
  };
  for (auto& c : cases) EXPECT_EQ(asset_key_for_path(c.path), c.key) << c.path;
}

TEST(AssetPaths, ContentTypeByExtension) {
  struct Case {
    std::string key;
    std::string type;
  };
  // Only a dot in the last segment counts, so /dir.js/file has no extension, and matching is
  // case-sensitive.
  const std::vector<Case> cases{
      {"/index.html", "text/html"},
      {"/app.js", "text/javascript"},
      {"/styles.css", "text/css"},
      {"/data.json", "application/json"},
      {"/README", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/APP.JS", "application/octet-stream"},
  };
  for (auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

TEST(Version, ReadsSemanticVersions) {
  auto v = parse_version("1.0.4");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (SemanticVersion{1, 0, 4, "", ""}));
  auto pre = parse_version("2.10.0-beta.1+build-7");
  ASSERT_TRUE(pre);
  EXPECT_EQ(*pre, (SemanticVersion{2, 10, 0, "beta.1", "build-7"}));
  // Leading zeros, a missing or fourth number, an empty suffix after - or +, and leading space are
  // all refused.
  for (const char* bad : {"", "1", "1.0", "1.0.04", "01.0.0", "1.0.4.5", "1.x.4", "1.0.4-", "1.0.4+", " 1.0.4"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

}  // namespace
}  // namespace hollet::runtime
