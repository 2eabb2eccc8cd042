// The message envelope: refusal codes in their order of precedence, protocol-1 messages handed
// back untouched, and bare commands wrapped as legacy messages.
#include "main/bridge/validation/website_message.h"

#include <set>

#include <gtest/gtest.h>

#include "validation_fixtures.h"

namespace hollet::bridge {
namespace {

using namespace testing;

// Feeds JSON values to parse_bridge_message and checks which of three ways they take: refused with
// a code, returned as they came, or wrapped as a legacy message. The presence of protocolVersion
// decides the path. With it, the version is checked first, then the envelope members, then the
// command; without it, an object is treated as a bare command. The wrapping tests read the
// generated id back or replace the clock and random source with fixed ones. This constant is the
// valid message that most refusal rows alter by one member.
const json kMessage = J(R"({"protocolVersion":1,"messageId":"m-1","sentAt":1700000000000,
                            "source":"norvessa-web","command":{"type":"clear-map-routes"}})");

// Folds both results into one string, so a table can expect "accepted" or a refusal code in the
// same column.
std::string outcome(const json& value) {
  const auto parsed = parse_bridge_message(value, kOrigin);
  return parsed ? "accepted" : std::string(refusal_code(parsed.error()));
}

// A value that breaks several rules must report the earliest one.
// {"protocolVersion":2,"legacy":true} also lacks messageId, yet the answer is protocol-version.
// Even a null protocolVersion marks the value as an envelope, so a bare command carrying it is not
// wrapped.
TEST(BridgeMessage, RefusesWithTheFirstRuleThatApplies) {
  // The version must be the integer 1: 1.0 and 1e0 parse as floating point and are refused. The
  // messageId limit counts bytes, so 34 characters of three bytes make 102 and exceed 100. For
  // sentAt, 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit integer
  // can hold. Version 0 is refused from a sender, although the wrapper made for bare commands
  // carries it.
  const struct {
    std::string label;
    json value;
    std::string expected;
  } cases[] = {
      {"array", J("[]"), "message"},
      {"text", J(R"("x")"), "message"},
      {"number", J("1"), "message"},
      {"true", J("true"), "message"},
      {"null", J("null"), "message"},
      {"empty object is a bare command without type", J("{}"), "command"},
      {"unknown bare command", J(R"({"type":"launch"})"), "command"},
      {"valid message", kMessage, "accepted"},
      {"only protocolVersion", J(R"({"protocolVersion":1})"), "message"},
      {"protocolVersion null", with(kMessage, "/protocolVersion", "null"), "protocol-version"},
      {"protocolVersion 0", with(kMessage, "/protocolVersion", "0"), "protocol-version"},
      {"protocolVersion 2", with(kMessage, "/protocolVersion", "2"), "protocol-version"},
      {"protocolVersion 1.0", with(kMessage, "/protocolVersion", "1.0"), "protocol-version"},
      {"protocolVersion 1e0", with(kMessage, "/protocolVersion", "1e0"), "protocol-version"},
      {"protocolVersion text", with(kMessage, "/protocolVersion", R"("1")"), "protocol-version"},
      {"version before envelope", J(R"({"protocolVersion":2,"legacy":true})"), "protocol-version"},
      {"declared legacy", J(R"({"protocolVersion":0,"legacy":true,"command":{"type":"clear-map-routes"}})"),
       "protocol-version"},
      {"no messageId", with(kMessage, "/messageId", std::nullopt), "message"},
      {"messageId empty", with(kMessage, "/messageId", R"("")"), "message"},
      {"messageId 100 bytes", with(kMessage, "/messageId", text_of_bytes(100)), "accepted"},
      {"messageId 101 bytes", with(kMessage, "/messageId", text_of_bytes(101)), "message"},
      {"messageId 34 three-byte characters", with(kMessage, "/messageId", json(repeat("\xE2\x82\xAC", 34)).dump()),
       "message"},
      {"messageId with tab", with(kMessage, "/messageId", R"("a\tb")"), "message"},
      {"messageId with U+007F", with(kMessage, "/messageId", R"("a\u007f")"), "message"},
      {"messageId with U+0085", with(kMessage, "/messageId", R"("a\u0085")"), "message"},
      {"messageId with U+00A0", with(kMessage, "/messageId", R"("a\u00a0")"), "accepted"},
      {"messageId number", with(kMessage, "/messageId", "12"), "message"},
      {"sentAt 0", with(kMessage, "/sentAt", "0"), "message"},
      {"sentAt negative", with(kMessage, "/sentAt", "-5"), "message"},
      {"sentAt fraction", with(kMessage, "/sentAt", "1.5"), "message"},
      {"sentAt text", with(kMessage, "/sentAt", R"("17")"), "message"},
      {"sentAt beyond 64 bits", with(kMessage, "/sentAt", "18446744073709551616"), "message"},
      {"no sentAt", with(kMessage, "/sentAt", std::nullopt), "message"},
      {"source capitalised", with(kMessage, "/source", R"("Norvessa-web")"), "message"},
      {"source trailing space", with(kMessage, "/source", R"("norvessa-web ")"), "message"},
      {"source legacy", with(kMessage, "/source", R"("legacy-web")"), "message"},
      {"no command", with(kMessage, "/command", std::nullopt), "message"},
      {"command null", with(kMessage, "/command", "null"), "command"},
      {"command text", with(kMessage, "/command", R"("clear-map-routes")"), "command"},
      {"command invalid", with(kMessage, "/command", R"({"type":"delete-task"})"), "command"},
      {"bare command with protocolVersion null", J(R"({"type":"clear-map-routes","protocolVersion":null})"),
       "protocol-version"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.value), c.expected) << c.label;
}

TEST(BridgeMessage, ReturnsAProtocolOneMessageUnchanged) {
  // Adds one unknown member to the envelope and one to the command. Both must survive, so the
  // parser may not rebuild the message from the members it knows.
  const json message = with(with(kMessage, "/trace", R"({"hop":[1,2]})"), "/command/extra", R"("kept")");
  const auto parsed = parse_bridge_message(message, kOrigin);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, message);
}

TEST(BridgeMessage, WrapsABareCommandAsALegacyMessage) {
  const json bare = J(R"({"type":"clear-map-routes","note":"é"})");
  const auto parsed = parse_bridge_message(bare, kOrigin);
  ASSERT_TRUE(parsed);
  const json& wrapper = *parsed;
  // Stops the test if a member is missing, because reading an absent key through a const JSON
  // reference is undefined. The six are command, legacy, messageId, protocolVersion, sentAt and
  // source.
  ASSERT_EQ(wrapper.size(), 6u);
  EXPECT_EQ(wrapper["command"], bare);
  EXPECT_EQ(wrapper["legacy"], true);
  // Checks the number kind separately, since the comparison with 0 on the next line would also
  // hold for 0.0.
  EXPECT_TRUE(wrapper["protocolVersion"].is_number_unsigned());
  EXPECT_EQ(wrapper["protocolVersion"], 0);
  EXPECT_EQ(wrapper["source"], "legacy-web");
  const std::string id = wrapper["messageId"];
  // "legacy-", decimal time, "-", 8 lower-case hex digits.
  ASSERT_TRUE(id.starts_with("legacy-")) << id;
  // Searches from the end because the prefix has a dash of its own. In
  // legacy-1700000000123-00ab00cd the last dash is at index 20 of 29 characters, which leaves 29 -
  // 20 - 1 = 8 for the hex part.
  const std::size_t dash = id.rfind('-');
  ASSERT_EQ(id.size() - dash - 1, 8u) << id;
  EXPECT_EQ(id.substr(dash + 1).find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // Skips the 7 characters of the prefix and stops before the last dash; with the dash at index 20
  // that is 13 digits.
  const std::string time_digits = id.substr(7, dash - 7);
  ASSERT_FALSE(time_digits.empty());
  ASSERT_EQ(time_digits.find_first_not_of("0123456789"), std::string::npos) << id;
  const std::uint64_t id_time = std::stoull(time_digits);
  EXPECT_GT(id_time, 0u);
  // Not an equality: the clock is read once for the id and again for sentAt, and a millisecond may
  // pass in between.
  EXPECT_GE(wrapper["sentAt"].get<std::uint64_t>(), id_time);
  // Members written in ascending key order, compact, non-ASCII as it is.
  EXPECT_EQ(wrapper.dump(), R"({"command":{"note":"é","type":"clear-map-routes"},"legacy":true,"messageId":")" + id +
                                R"(","protocolVersion":0,"sentAt":)" +
                                std::to_string(wrapper["sentAt"].get<std::uint64_t>()) + R"(,"source":"legacy-web"})");
  // A wrapped message passes the stored-item checks of the queue loader.
  EXPECT_TRUE(is_valid_message_id(id));
}

TEST(BridgeMessage, LegacyIdsJoinTheClockAndTheRandomValue) {
  // Advances by one per reading, which makes the order of the readings visible: the id gets the
  // value ending in 123 and sentAt the one ending in 124.
  std::uint64_t clock = 1700000000123;
  // The clock is captured by reference, so it must outlive sources. The random value has leading
  // zeros to prove that the hex part is padded to eight digits.
  const LegacyWrapSources sources{[&] { return clock++; }, [] { return std::uint32_t{0x00ab00cd}; }};
  const auto parsed = parse_bridge_message(J(R"({"type":"clear-map-routes"})"), kOrigin, sources);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["messageId"], "legacy-1700000000123-00ab00cd");
  EXPECT_EQ((*parsed)["sentAt"], 1700000000124u);

  // The other extremes: time 0 is written as a single digit, and the largest 32-bit value fills
  // all eight hex digits.
  const LegacyWrapSources before_1970{[] { return std::uint64_t{0}; }, [] { return std::uint32_t{0xffffffff}; }};
  const auto early = parse_bridge_message(J(R"({"type":"clear-map-routes"})"), kOrigin, before_1970);
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)["messageId"], "legacy-0-ffffffff");
  EXPECT_EQ((*early)["sentAt"], 0u);

  using std::chrono::system_clock;
  // A time before 1970 becomes 0 instead of wrapping round to a huge unsigned number.
  EXPECT_EQ(unix_time_ms_of(system_clock::time_point{} - std::chrono::milliseconds(5)), 0u);
  // Part milliseconds are dropped, not rounded: 2999 microseconds give 2.
  EXPECT_EQ(unix_time_ms_of(system_clock::time_point{} + std::chrono::microseconds(2999)), 2u);
}

// Many of these wrappings can fall in the same millisecond, so the random part has to keep the ids
// apart. The bound asks for at least 46 distinct ids out of 50 and so tolerates a rare repeat.
TEST(BridgeMessage, DrawsAFreshRandomValuePerWrapping) {
  const json bare = J(R"({"type":"clear-map-routes"})");
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) ids.insert((*parse_bridge_message(bare, kOrigin))["messageId"].get<std::string>());
  EXPECT_GT(ids.size(), 45u);
}

}  // namespace
}  // namespace hollet::bridge
