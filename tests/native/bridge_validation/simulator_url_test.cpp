// Which simulator addresses are accepted, decided on the address as a browser would parse it:
// tricks that hide another host or path behind the text must not pass.
#include "main/bridge/validation/simulator_url.h"

#include <gtest/gtest.h>

#include "validation_fixtures.h"

namespace hollet::bridge {
namespace {

using testing::kOrigin;

TEST(SimulatorUrl, AcceptsOnlyTheWebsiteOverHttpsAndLoopbackOverHttp) {
  // A port may differ from the default but has to be a number of at most 65535, so 99999 and 12ab
  // make the whole address invalid. White space around the address is dropped before parsing.
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://norvessa.example/simulators/abc", true},
      {"https://norvessa.example:8443/simulators/abc?x=1#top", true},
      {"https://norvessa.example/build-planner", true},
      {"https://norvessa.example/build-planner#share=abc", true},
      {"HTTPS://NORVESSA.EXAMPLE/simulators/abc", true},
      {"  https://norvessa.example/simulators/abc\n", true},
      {"https://user:pw@norvessa.example/simulators/abc", true},
      {"http://norvessa.example/simulators/abc", false},
      {"https://www.norvessa.example/simulators/abc", false},
      {"https://other.example/simulators/abc", false},
      {"https://norvessa.example.evil/simulators/abc", false},
      {"https://norvessa.example/simulators", false},
      {"https://norvessa.example/build-planner/x", false},
      {"https://norvessa.example/Simulators/abc", false},
      {"http://localhost/build-planner", true},
      {"http://localhost:5173/simulators/x", true},
      {"http://127.0.0.1/simulators/x", true},
      {"https://localhost/simulators/x", false},
      {"http://[::1]/simulators/x", false},
      {"http://localhost.evil.example/simulators/x", false},
      {"ftp://norvessa.example/simulators/abc", false},
      {"javascript:alert(1)//simulators/", false},
      {"/simulators/abc", false},
      {"", false},
      {"not a url", false},
      {"https:///simulators/abc", false},
      {"https://norvessa.example:99999/simulators/abc", false},
      {"https://norvessa.example:12ab/simulators/abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_simulator_url(c.url, kOrigin).has_value(), c.accepted) << c.url;
  }
}

// Each row here would be judged wrongly by a plain search for the host or path in the text. In
// 127.1 the last number fills the remaining three bytes, 0177 is octal for 127, and 2130706433 is
// 127 * 16777216 + 1, so all of them name 127.0.0.1. The part 08 is refused because 8 is no octal
// digit.
TEST(SimulatorUrl, JudgesTheParsedAddressNotTheText) {
  // A doubled backslash in these literals is a single one in the address. An encoded slash in the
  // host does not end the host: it decodes to a character that no host may contain, and the
  // address is refused.
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      // The last "@" ends the user information: the host is what follows it.
      {"https://norvessa.example@evil.example/simulators/x", false},
      {"https://evil.example@norvessa.example/simulators/x", true},
      {"https://a@b@norvessa.example/simulators/x", true},
      // Backslashes are slashes in http(s) addresses.
      {"https://evil.example\\@norvessa.example/simulators/x", false},
      {"https:\\\\norvessa.example\\simulators\\x", true},
      {"https:norvessa.example/simulators/x", true},
      // Dot segments are resolved before the path is judged, also when percent-encoded.
      {"https://norvessa.example/simulators/../admin", false},
      {"https://norvessa.example/simulators/%2e%2E/admin", false},
      {"https://norvessa.example/x/../simulators/y", true},
      {"https://norvessa.example/simulators/./y", true},
      // Tabs and newlines vanish anywhere in the text.
      {"https://norvessa.exa\tmple/simu\nlators/x", true},
      // Hosts are percent-decoded and lower-cased; IPv4 numbers in any form name the same address.
      {"http://%6cocalhost/simulators/x", true},
      {"http://LOCALHOST/simulators/x", true},
      {"http://127.1/simulators/x", true},
      {"http://0x7f.0.0.1/simulators/x", true},
      {"http://2130706433/simulators/x", true},
      {"http://0177.0.0.1/simulators/x", true},
      {"http://127.0.0.1./simulators/x", true},
      {"http://127.0.0.256/simulators/x", false},
      {"http://126.256.0.1/simulators/x", false},  // would sum to 127.0.0.1 if parts could carry
      {"http://1.2.3.4.5/simulators/x", false},
      {"http://08.0.0.1/simulators/x", false},
      {"https://norvessa%2eexample/simulators/x", true},
      {"https://norvessa.example%2f.evil/simulators/x", false},
      {"https://n\xC3\xB6rvessa.example/simulators/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_simulator_url(c.url, kOrigin).has_value(), c.accepted) << c.url;
  }
}

TEST(SimulatorUrl, ReturnsTheNormalisedAddress) {
  // In the first row the default port 443 goes, "." is dropped, ".." takes b away with it, and
  // each space becomes %20. Port 8080 stays because it is not the default for http, and user
  // information is kept.
  const struct {
    const char* url;
    const char* href;
  } cases[] = {
      {"HTTPS://Norvessa.Example:443/simulators/a/./b/../c?q=1 2#f g",
       "https://norvessa.example/simulators/a/c?q=1%202#f%20g"},
      {"http://127.1:80/simulators/x", "http://127.0.0.1/simulators/x"},
      {"http://localhost:8080/build-planner?share", "http://localhost:8080/build-planner?share"},
      {"https://u:p@norvessa.example/simulators/\xC3\xA9", "https://u:p@norvessa.example/simulators/%C3%A9"},
  };
  for (const auto& c : cases) {
    const auto address = validate_simulator_url(c.url, kOrigin);
    // A refused address has no value to read, so the test has to stop here before href() is called
    // on it.
    ASSERT_TRUE(address.has_value()) << c.url;
    EXPECT_EQ(address->href(), c.href);
  }
  const auto address = validate_simulator_url("https://norvessa.example:8443/simulators/z", kOrigin);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->port, 8443);
  EXPECT_EQ(address->path, "/simulators/z");
}

TEST(SimulatorUrl, TakesTheHostFromTheConfiguredOrigin) {
  EXPECT_EQ(website_host_of("https://norvessa.example"), "norvessa.example");
  EXPECT_EQ(website_host_of("https://www.norvessa.example"), "norvessa.example");
  EXPECT_TRUE(validate_simulator_url("https://wiki.test/simulators/a", "https://wiki.test"));
  EXPECT_FALSE(validate_simulator_url("https://norvessa.example/simulators/a", "https://wiki.test"));
}

}  // namespace
}  // namespace hollet::bridge
