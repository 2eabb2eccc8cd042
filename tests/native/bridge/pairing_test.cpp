/*
 * Checks the six-digit pairing code from its making to its renewal, and the link status shown for
 * it. A code is drawn, stored in a file and read back on the next load; a repair replaces it and
 * clears the queue, the ledger and the record of client contact. The tests compare the state in
 * memory with the files, since a repair has to change both or, when refused, neither.
 */
#include "main/bridge/pairing.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "bridge_test_support.h"
#include "main/bridge/bridge_commands.h"
#include "main/bridge/command_queue.h"

namespace hollet::bridge {
namespace {

using testing::BridgeFixture;

// The value is reduced modulo 1,000,000 and padded with zeros, so 7 gives 000007 and 4294967295
// gives 967295. Generated codes are random, so only their form can be checked.
TEST(PairingToken, DrawnValuesBecomeSixDigits) {
  EXPECT_EQ(pairing_token_from_value(0), "000000");
  EXPECT_EQ(pairing_token_from_value(7), "000007");
  EXPECT_EQ(pairing_token_from_value(999999), "999999");
  EXPECT_EQ(pairing_token_from_value(1000000), "000000");
  EXPECT_EQ(pairing_token_from_value(4294967295u), "967295");
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(is_pairing_token(generate_pairing_token()));
}

// Blanks are trimmed from the ends before the code is judged, so a trailing line break is accepted
// but "123 456" is not. Anything other than six digits is replaced by a new code, without an
// error.
TEST(PairingToken, StoredCodeIsKeptOrReplaced) {
  struct Case {
    std::string stored;
    bool kept;
  };
  const Case cases[] = {
      {"123456", true},
      {"012345\n", true},
      {"  654321 \r\n", true},
      {"\xC2\xA0"
       "111111",
       true},
      {"12345", false},
      {"1234567", false},
      {"abcdef", false},
      {"123 456", false},
      {"", false},
      {"\xEF\xBB\xBF"
       "123456",
       false},  // a byte-order mark is not white space
  };
  for (const auto& c : cases) {
    BridgeFixture fixture;
    testing::write_file(fixture.file("bridge-pairing-token"), c.stored);
    auto token = load_or_create_pairing_token(fixture.app.data);
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(is_pairing_token(*token));
    const std::string on_disk = testing::read_file(fixture.file("bridge-pairing-token"));
    if (c.kept) {
      // A kept file retains its blanks while the returned code has none, so the two may differ;
      // after a replacement they are equal.
      EXPECT_EQ(on_disk, c.stored);  // not rewritten
      EXPECT_EQ(*token, std::string(base::trim_unicode_whitespace(c.stored)));
    } else {
      EXPECT_EQ(on_disk, *token) << c.stored;
    }
  }
  BridgeFixture fresh;
  auto created = load_or_create_pairing_token(fresh.app.data);
  ASSERT_TRUE(created);
  EXPECT_EQ(testing::read_file(fresh.file("bridge-pairing-token")), *created);
  EXPECT_EQ(load_or_create_pairing_token(fresh.app.data).value(), *created);  // the same code after a restart
}

// Text that cannot be decoded is treated differently from a malformed code: the load fails and the
// file stays as it is, so no new code takes its place.
TEST(PairingToken, UnreadableFileFailsAfterTwentyAttempts) {
  BridgeFixture fixture;
  testing::write_file(fixture.file("bridge-pairing-token"),
                      "12\xFF"
                      "456");
  int pauses = 0;
  fixture.app.data.sleep = [&](std::chrono::milliseconds) { ++pauses; };
  auto token = load_or_create_pairing_token(fixture.app.data);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "Could not read or persist the pairing code: stream did not contain valid UTF-8");
  EXPECT_EQ(pauses, 19);
  EXPECT_EQ(testing::read_file(fixture.file("bridge-pairing-token")),
            "12\xFF"
            "456");  // left alone
}

// Contact counts as current for up to 40 seconds: 40,000 ms ago is connected, 40,001 is not. An
// inactive bridge reports "error" whatever the contact, although connected stays true, and a
// bridge that has seen no client is "waiting". A last contact in the future counts as recent.
TEST(BridgeStatus, LinkStatusFollowsContact) {
  BridgeFixture fixture;
  const std::uint64_t now = 1'700'000'000'000;
  struct Case {
    bool active;
    bool seen;
    std::uint64_t last;
    bool connected;
    const char* status;
  };
  const Case cases[] = {
      {false, true, now, true, "error"},
      {true, false, 0, false, "waiting"},
      {true, true, now - 40'000, true, "connected"},
      {true, true, now - 40'001, false, "disconnected"},
      {true, true, now + 5'000, true, "connected"},  // the clock was set back
  };
  // All rows share one fixture, so each sets all three values.
  for (const auto& c : cases) {
    fixture.state.active->store(c.active);
    fixture.state.client_seen->store(c.seen);
    fixture.state.last_client_seen_ms->store(c.last);
    const BridgeStatus status = bridge_status_of(fixture.state, now);
    EXPECT_EQ(status.connected, c.connected) << c.status;
    EXPECT_EQ(status.status, c.status);
    EXPECT_EQ(bridge_client_is_connected(fixture.state, now), c.connected);
  }
  // Relies on the state left by the last row: now plus 5,000 gives 1700000005000. Comparing text
  // also fixes the order of the members.
  EXPECT_EQ(serialize_bridge_status(bridge_status_of(fixture.state, now)).dump(),
            R"({"token":"042137","active":true,"connected":true,"status":"connected","port":32147,)"
            R"("last_client_seen_ms":1700000005000})");
  // Without a readable code the status shows an empty one, and a null key must not be taken as a
  // match for it.
  fixture.state.token->mark_poisoned();
  EXPECT_EQ(bridge_status_of(fixture.state, now).token, "");
  EXPECT_FALSE(pairing_token_matches(fixture.state, nullptr));
}

TEST(BridgeRepair, RenewsTheCodeAndEmptiesQueueAndLedger) {
  BridgeFixture fixture;
  fixture.state.active->store(true);
  mark_bridge_client_seen(fixture.state);
  {
    // Fills both lists and both files, so the "[]" found later can only come from the repair. The
    // locks end with the block, because the repair needs the same lists.
    auto pending = fixture.state.pending_commands->lock();
    (*pending)->push_back(testing::message("m-1"));
    ASSERT_TRUE(save_pending_commands(fixture.app.data, **pending));
    auto receipts = fixture.state.command_receipts->lock();
    (*receipts)->push_back({{"acknowledgedAt", 1}, {"applied", true}, {"error", ""}, {"messageId", "r"}});
    ASSERT_TRUE(save_command_receipts(fixture.app.data, **receipts));
  }
  auto status = bridge_repair_command(fixture.app.data, fixture.state);
  ASSERT_TRUE(status) << status.error();
  const std::string token = (*status)["token"];
  EXPECT_NE(token, testing::kToken);
  EXPECT_TRUE(is_pairing_token(token));
  EXPECT_EQ((*status)["status"], "waiting");
  EXPECT_EQ((*status)["connected"], false);
  EXPECT_EQ(testing::read_file(fixture.file("bridge-pairing-token")), token);
  EXPECT_EQ(testing::read_file(fixture.file("bridge-pending-commands.json")), "[]");
  EXPECT_EQ(testing::read_file(fixture.file("bridge-command-receipts.json")), "[]");
  EXPECT_TRUE((*fixture.state.pending_commands->lock())->empty());
  EXPECT_TRUE((*fixture.state.command_receipts->lock())->empty());
  EXPECT_FALSE(fixture.state.client_seen->load());
  EXPECT_EQ(fixture.state.last_client_seen_ms->load(), 0u);
  // The match takes a pointer to a string, hence the copy. The new code applies at once, without a
  // reload.
  const std::string old_key = testing::kToken;
  EXPECT_FALSE(pairing_token_matches(fixture.state, &old_key));
  EXPECT_TRUE(pairing_token_matches(fixture.state, &token));
}

// Three refusals, each at a different point: the port is not held, the code file cannot be
// written, and the code's lock is poisoned.
TEST(BridgeRepair, RefusesWithoutChangingAnything) {
  BridgeFixture inactive;
  auto refused = bridge_repair(inactive.app.data, inactive.state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The local bridge port is unavailable. Restart the Tavrin after closing the app using port 32147.");
  EXPECT_FALSE(std::filesystem::exists(inactive.file("bridge-pairing-token")));

  // The code file cannot be written: the old code stays in memory and no list file is touched.
  BridgeFixture blocked;
  blocked.state.active->store(true);
  // A directory under the file's name cannot be replaced by a file. As the code is written before
  // the lists are cleared, this failure stops the repair early.
  std::filesystem::create_directory(blocked.file("bridge-pairing-token"));
  // Deliberately not an empty list, so that any rewrite to "[]" would show.
  testing::write_file(blocked.file("bridge-pending-commands.json"), "[\"keep\"]");
  EXPECT_FALSE(bridge_repair(blocked.app.data, blocked.state));
  EXPECT_EQ(**blocked.state.token->lock(), testing::kToken);
  EXPECT_EQ(testing::read_file(blocked.file("bridge-pending-commands.json")), "[\"keep\"]");

  BridgeFixture poisoned;
  poisoned.state.active->store(true);
  poisoned.state.token->mark_poisoned();
  EXPECT_EQ(bridge_repair(poisoned.app.data, poisoned.state).error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace hollet::bridge
