/*
 * Checks the text steps that lead from a response head to a server time, without any network. A
 * Date header is first found in the head, its value is then checked for visible characters and
 * parsed to seconds, and the result becomes milliseconds, with a separate error for each step that
 * can fail. The lookup of a clock address by region key is covered at the end. The tests share one
 * reference instant and keep no state between them.
 */
#include <gtest/gtest.h>

#include "main/clock/game_clock.h"
#include "main/clock/http_date.h"

namespace hollet::clock {
namespace {

constexpr std::int64_t kNov6Of1994 = 784'111'777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDate, AcceptsTheThreeFormsAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // An empty second value means the text must be rejected. The leap day can be traced: 29 Feb 2000
  // is day 11016 after the epoch, and 11016 * 86400 + 86399 = 951868799. The 31 April case names
  // Sunday, the weekday of 1 May 1994, so a parser that rolled the day over would wrongly accept
  // it.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6Of1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6Of1994},
      {"Sun Nov  6 08:49:37 1994", kNov6Of1994},
      {"Sun Nov 06 08:49:37 1994", kNov6Of1994},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 23:59:59 GMT", 951'868'799},
      {"Saturday, 01-Jan-05 00:00:00 GMT", 1'104'537'600},  // two-digit years below 70 are 20xx
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // the weekday does not match
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},
      {"Sat, 29 Feb 1900 00:00:00 GMT", std::nullopt},  // 1900 was no leap year
      {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 94", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_http_date(c.text);
    if (c.seconds) {
      ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.seconds) << c.text;
    } else {
      EXPECT_FALSE(parsed.has_value()) << c.text;
    }
  }
}

TEST(HttpDate, HeaderValueToMillisecondsWithTheErrorOfEachStep) {
  EXPECT_EQ(date_header_epoch_ms("Sun, 06 Nov 1994 08:49:37 GMT").value(), kNov6Of1994 * 1000);
  EXPECT_EQ(date_header_epoch_ms("Wed, 31 Dec 1969 23:59:59 GMT").error(), kBeforeEpochError);
  // A control byte or a non-ASCII byte is reported as such and not as an invalid date, so the
  // character check has to come before parsing.
  EXPECT_EQ(date_header_epoch_ms("Sun, 06 Nov 1994 08:49:37 GMT\x01").error(), kInvisibleHeaderError);
  EXPECT_EQ(date_header_epoch_ms("Sun, 06 Nov 1994 08:49:37 GM\xc3\x9c").error(), kInvisibleHeaderError);
  EXPECT_EQ(date_header_epoch_ms("yesterday").error(), "The clock header is not a valid HTTP date.");
}

TEST(HttpDate, FirstDateHeaderOfTheHeadWhateverItsCase) {
  // The first of two Date headers wins, and blanks around its value are trimmed.
  EXPECT_EQ(find_date_header("HTTP/1.1 404 Not Found\r\nServer: x\r\nDATE:  Sun, 06 Nov 1994 08:49:37 GMT \r\n"
                             "Date: Mon, 07 Nov 1994 08:49:37 GMT\r\n\r\n"),
            "Sun, 06 Nov 1994 08:49:37 GMT");
  // The whole header name must match: neither a longer prefix nor a longer ending counts as Date.
  EXPECT_EQ(find_date_header("HTTP/1.1 200 OK\r\nX-Date: nope\r\nDated: no\r\n\r\n"), std::nullopt);
}

TEST(OfficialClockServices, KeysMatchByteForByte) {
  const OfficialClockServices services{"https://k/", "https://g/", "https://t/"};
  EXPECT_EQ(official_clock_address(services, "korea"), "https://k/");
  EXPECT_EQ(official_clock_address(services, "global"), "https://g/");
  EXPECT_EQ(official_clock_address(services, "taiwan"), "https://t/");
  // Keys are neither trimmed nor folded to lower case; an unknown key gives no address instead of
  // a default.
  for (const char* key : {"Korea", " korea", "korea ", "", "custom"})
    EXPECT_EQ(official_clock_address(services, key), std::nullopt) << key;
  EXPECT_TRUE(configured_clock_services().korea.starts_with("https://"));
}

}  // namespace
}  // namespace hollet::clock
