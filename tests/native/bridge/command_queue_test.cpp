/*
 * Follows website commands through the bridge's two lists, pending commands and receipts, and the
 * JSON file behind each. Loading restores a list or discards it whole, enqueueing adds to the
 * pending list, draining hands out a copy, and acknowledging moves messages from pending to
 * receipts. The tests check memory and file together, because a list may change only once its
 * write has succeeded. Each test, and each row of the load tables, gets a fixture with a temp
 * folder of its own.
 */
#include "main/bridge/command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bridge_test_support.h"

namespace hollet::bridge {
namespace {

using nlohmann::json;
using testing::BridgeFixture;

// A stored item in the older form, marked by protocolVersion 0 and legacy true; the loader has to
// take it beside version 1 messages and hand it back unchanged.
const json kLegacyWrapper =
    json::parse(R"({"command":{"type":"clear-map-routes"},"legacy":true,"messageId":"legacy-1700000000000-0000abcd",)"
                R"("protocolVersion":0,"sentAt":1700000000001,"source":"legacy-web"})");

// Builds a stored queue with the distinct ids m-0, m-1 and so on, to try the limit from both
// sides: 100 items are kept, 101 are not.
std::string items(int count) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back(testing::message("m-" + std::to_string(i)));
  return list.dump();
}

// Restoring is all or nothing: 101 items are not cut to 100, and a good item next to a bad one is
// lost with it. A discarded queue is not an error; the loader returns an empty list and the file
// becomes "[]".
TEST(LoadPendingCommands, RestoresOrDiscardsTheStoredQueue) {
  struct Case {
    std::string stored;
    std::size_t restored;  // items kept; 0 with rewritten true means discarded
    bool rewritten;
  };
  const json v1 = testing::message("keep-me", {{"type", "clear-map-routes"}, {"extra", {1, 2}}});
  const Case cases[] = {
      {"[" + v1.dump() + "," + kLegacyWrapper.dump() + "]", 2, false},
      {" \n[]\t", 0, false},
      {items(100), 100, false},
      {items(101), 0, true},
      {"[" + v1.dump() + ",{\"protocolVersion\":1}]", 0, true},  // one bad item loses all
      {"{}", 0, true},
      {"[1] x", 0, true},
      {"", 0, true},
      {"[" +
           json{{"protocolVersion", 0},
                {"legacy", true},
                {"messageId", ""},
                {"sentAt", 1},
                {"command", {{"type", "clear-map-routes"}}}}
               .dump() +
           "]",
       0, true},
      {"[" +
           json{{"protocolVersion", 0},
                {"legacy", true},
                {"messageId", "legacy-x"},
                {"sentAt", 0},
                {"command", {{"type", "clear-map-routes"}}}}
               .dump() +
           "]",
       0, true},
      {"[" +
           json{{"protocolVersion", 0},
                {"legacy", false},
                {"messageId", "legacy-x"},
                {"sentAt", 1},
                {"command", {{"type", "clear-map-routes"}}}}
               .dump() +
           "]",
       0, true},
  };
  for (const auto& c : cases) {
    BridgeFixture fixture;
    testing::write_file(fixture.file("bridge-pending-commands.json"), c.stored);
    auto loaded = load_pending_commands(fixture.app.data, testing::kOrigin);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->size(), c.restored) << c.stored.substr(0, 60);
    const std::string after = testing::read_file(fixture.file("bridge-pending-commands.json"));
    // Compares raw bytes, so a kept file must not even be reformatted: the row with blanks around
    // "[]" has to keep them.
    EXPECT_EQ(after, c.rewritten ? "[]" : c.stored) << c.stored.substr(0, 60);
  }
  // The table checks only counts, so this part checks that order and content survive as well.
  BridgeFixture order;
  testing::write_file(order.file("bridge-pending-commands.json"), "[" + v1.dump() + "," + kLegacyWrapper.dump() + "]");
  const auto restored = load_pending_commands(order.app.data, testing::kOrigin).value();
  EXPECT_EQ(restored[0], v1);  // unknown members kept
  EXPECT_EQ(restored[1], kLegacyWrapper);
}

// A missing file is a normal first start: the result is empty and loading does not create the
// file. A command stored without its envelope gets one, with a made-up id that starts with
// "legacy-".
TEST(LoadPendingCommands, BareCommandIsWrappedAndMissingFileIsEmpty) {
  BridgeFixture fixture;
  auto missing = load_pending_commands(fixture.app.data, testing::kOrigin);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  EXPECT_FALSE(std::filesystem::exists(fixture.file("bridge-pending-commands.json")));

  testing::write_file(fixture.file("bridge-pending-commands.json"), R"([{"type":"clear-map-routes"}])");
  const auto loaded = load_pending_commands(fixture.app.data, testing::kOrigin).value();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded[0]["messageId"].get<std::string>().starts_with("legacy-"));
  EXPECT_EQ(loaded[0]["command"], json({{"type", "clear-map-routes"}}));
}

TEST(LoadPendingCommands, UnreadableFileFailsAfterTwentyReads) {
  BridgeFixture fixture;
  // The byte FF cannot occur in UTF-8, so the text cannot be read at all. Unlike malformed JSON,
  // which empties the queue, this is reported as an error.
  testing::write_file(fixture.file("bridge-pending-commands.json"), "[\xFF]");
  int pauses = 0;
  // Counts the pauses instead of sleeping. They fall between reads, so twenty reads make nineteen.
  fixture.app.data.sleep = [&](std::chrono::milliseconds) { ++pauses; };
  auto loaded = load_pending_commands(fixture.app.data, testing::kOrigin);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Could not restore pending website commands: stream did not contain valid UTF-8");
  EXPECT_EQ(pauses, 19);
}

TEST(LoadCommandReceipts, ValidatesEveryReceipt) {
  // Starts from a receipt that is valid, unknown member included, and replaces at most one key, so
  // a rejected row built with it fails because of that key alone.
  const auto receipt = [](const char* key = nullptr, json value = nullptr) {
    json r = {{"acknowledgedAt", 5}, {"applied", true}, {"error", ""}, {"messageId", "m"}, {"other", 1}};
    if (key != nullptr) r[key] = std::move(value);
    return "[" + r.dump() + "]";
  };
  // The limit on error is 240 characters, not bytes: 240 of these two-byte characters are 480
  // bytes and still pass, while one more character fails.
  std::string accents_240, accents_241;
  for (int i = 0; i < 240; ++i) accents_240 += "\xC3\xA9";
  accents_241 = accents_240 + "\xC3\xA9";
  struct Case {
    std::string stored;
    bool valid;
  };
  const Case cases[] = {
      {receipt(), true},
      {receipt("error", accents_240), true},
      {receipt("error", accents_241), false},
      {receipt("messageId", std::string(160, 'a')), true},
      {receipt("messageId", std::string(161, 'a')), false},
      {receipt("messageId", ""), false},
      {receipt("acknowledgedAt", -1), false},
      {receipt("acknowledgedAt", 1.5), false},
      {receipt("acknowledgedAt", 0), true},
      {receipt("applied", "yes"), false},
      {receipt("error", nullptr), false},
      {"[" + std::string(",") + "]", false},
      {"[1]", false},
  };
  // Every row holds at most one receipt, so the loaded size is 1 or 0. A bad ledger is emptied
  // like a bad queue, and the call still succeeds.
  for (const auto& c : cases) {
    BridgeFixture fixture;
    testing::write_file(fixture.file("bridge-command-receipts.json"), c.stored);
    auto loaded = load_command_receipts(fixture.app.data);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), c.valid ? 1u : 0u) << c.stored.substr(0, 80);
    EXPECT_EQ(testing::read_file(fixture.file("bridge-command-receipts.json")), c.valid ? c.stored : "[]");
  }
  BridgeFixture unreadable;
  testing::write_file(unreadable.file("bridge-command-receipts.json"), "\xFF");
  EXPECT_EQ(load_command_receipts(unreadable.app.data).error(), "stream did not contain valid UTF-8");
}

TEST(EnqueueBridgeMessage, OutcomesAndTheFileFollowingTheList) {
  BridgeFixture fixture;
  // Takes the list writers' lock afresh for each call and hands it to the function, which needs it
  // to check and change the list in one step.
  const auto enqueue = [&](const std::string& id) {
    return enqueue_bridge_message(testing::message(id), id, fixture.app.data, fixture.state,
                                  lock_list_writes(fixture.state));
  };
  EXPECT_EQ(enqueue("a"), EnqueueOutcome::Queued);
  EXPECT_EQ(enqueue("a"), EnqueueOutcome::AlreadyPending);
  // Brings the list to exactly 100: "a" plus n1 to n99.
  for (int i = 1; i < 100; ++i) ASSERT_EQ(enqueue("n" + std::to_string(i)), EnqueueOutcome::Queued);
  EXPECT_EQ(enqueue("new"), EnqueueOutcome::QueueFull);
  // The look-up for a duplicate comes before the check for a full queue, so a retry of a queued
  // message is still recognised when there is no room.
  EXPECT_EQ(enqueue("a"), EnqueueOutcome::AlreadyPending);
  EXPECT_EQ(json::parse(testing::read_file(fixture.file("bridge-pending-commands.json"))).size(), 100u);

  BridgeFixture failing;
  // The data directory lies beneath a path that is a regular file, so it cannot be created and the
  // write has to fail.
  failing.app.data.dir = files::fixed_app_data_dir(failing.file("missing") / "x");
  testing::write_file(failing.file("missing"), "");
  EXPECT_EQ(enqueue_bridge_message(testing::message("z"), "z", failing.app.data, failing.state,
                                   lock_list_writes(failing.state)),
            EnqueueOutcome::StorageFailed);
  EXPECT_TRUE((*failing.state.pending_commands->lock())->empty());  // the lock was released, nothing added
}

// Gives the acknowledgement tests short ways in and out of the lists. The two readers return
// copies, so no lock is still held when a test inspects the result or calls the bridge again.
struct AckTest : ::testing::Test {
  BridgeFixture bridge;
  // Fills the list in memory only, past the enqueue function, so no pending file exists until an
  // acknowledgement writes one.
  void queue(std::initializer_list<std::string> ids) {
    auto pending = bridge.state.pending_commands->lock();
    for (const auto& id : ids) (*pending)->push_back(testing::message(id));
  }
  std::expected<std::uint64_t, std::string> ack(const std::string& results, std::string_view window = "main") {
    return bridge_ack_commands(bridge.app.data, window, bridge.state, json::parse(results));
  }
  JsonList receipts() { return **bridge.state.command_receipts->lock(); }
  JsonList pending() { return **bridge.state.pending_commands->lock(); }
};

// Of the seven results only three count. The one for d lacks applied, another has a number as
// messageId, the second one for b comes after b was settled, and zzz is not pending; these are
// skipped without failing the call. Receipts follow the order of the results, b, a, c, not that of
// the queue.
TEST_F(AckTest, MovesAcknowledgedMessagesIntoReceipts) {
  queue({"a", "b", "c", "d"});
  std::string long_error;
  for (int i = 0; i < 300; ++i) long_error += "\xC3\xA9";
  const auto count = ack(R"([{"messageId":"b","applied":true},)"
                         R"({"messageId":"a","applied":false,"error":")" +
                         long_error +
                         R"("},)"
                         R"({"messageId":"c","applied":false,"error":7},)"
                         R"({"messageId":"d"},{"messageId":5,"applied":true},)"
                         R"({"messageId":"b","applied":false},{"messageId":"zzz","applied":true}])");
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 3u);
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0]["messageId"], "d");
  const auto ledger = receipts();
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[0]["messageId"], "b");
  EXPECT_EQ(ledger[0]["applied"], true);
  EXPECT_EQ(ledger[1]["error"].get<std::string>().size(), 480u);  // 240 two-byte characters
  // An error that is not text, here the number 7, is stored as an empty string and does not cost
  // the message its receipt.
  EXPECT_EQ(ledger[2]["error"], "");
  EXPECT_EQ(json::parse(testing::read_file(bridge.file("bridge-command-receipts.json"))), json(ledger));
  EXPECT_EQ(testing::read_file(bridge.file("bridge-pending-commands.json")), json(pending()).dump());
  // Declared key order of a receipt is also byte order.
  EXPECT_TRUE(testing::read_file(bridge.file("bridge-command-receipts.json")).starts_with("[{\"acknowledgedAt\":"));
}

// Even with nothing to acknowledge, both files are written from memory, which is why they exist
// afterwards. Any window but main is refused with an error.
TEST_F(AckTest, EmptyResultsRewriteBothFilesAndWindowAndCountAreChecked) {
  EXPECT_EQ(ack("[]").value(), 0u);
  EXPECT_EQ(testing::read_file(bridge.file("bridge-pending-commands.json")), "[]");
  EXPECT_EQ(testing::read_file(bridge.file("bridge-command-receipts.json")), "[]");
  EXPECT_EQ(ack("[]", "settings").error(), "Only the main Tavrin window may acknowledge website commands.");
  // The limit counts the results supplied, not the matches: a hundred results for an id that is
  // not pending pass, and one more is refused.
  json hundred = json::array(), too_many = json::array();
  for (int i = 0; i < 100; ++i) hundred.push_back({{"messageId", "x"}, {"applied", true}});
  too_many = hundred;
  too_many.push_back({{"messageId", "x"}, {"applied", true}});
  EXPECT_TRUE(ack(hundred.dump()));
  EXPECT_EQ(ack(too_many.dump()).error(), "Too many command results were supplied.");
}

TEST_F(AckTest, LedgerKeepsNewestHundredAndOneReceiptPerMessage) {
  {
    // The block releases the ledger's lock before ack() runs, since ack() needs the same list.
    auto held = bridge.state.command_receipts->lock();
    for (int i = 0; i < 98; ++i) {
      (*held)->push_back(
          {{"acknowledgedAt", 1}, {"applied", true}, {"error", ""}, {"messageId", "old-" + std::to_string(i)}});
    }
    (*held)->push_back({{"acknowledgedAt", 1}, {"applied", false}, {"error", "x"}, {"messageId", "v"}});
  }
  queue({"v", "w1", "w2", "w3", "w4"});
  ASSERT_EQ(
      ack(R"([{"messageId":"v","applied":true},{"messageId":"w1","applied":true},)"
          R"({"messageId":"w2","applied":true},{"messageId":"w3","applied":true},{"messageId":"w4","applied":true}])")
          .value(),
      5u);
  const auto ledger = receipts();
  ASSERT_EQ(ledger.size(), 100u);
  EXPECT_EQ(ledger.front()["messageId"], "old-3");  // 98 + 1 - 1 (replaced) + 5 = 103: the 3 oldest went
  // The old receipt for v is taken out and the new one added at the end: old-3 to old-97 fill
  // places 0 to 94, v is at 95 and w1 to w4 follow up to 99.
  EXPECT_EQ(ledger[95]["messageId"], "v");
  EXPECT_EQ(ledger[95]["applied"], true);
  EXPECT_EQ(std::count_if(ledger.begin(), ledger.end(), [](const json& r) { return r["messageId"] == "v"; }), 1);
}

TEST_F(AckTest, FailedWriteLeavesMemoryAndTheNextDrainUnchanged) {
  queue({"a"});
  std::filesystem::create_directory(bridge.file("bridge-command-receipts.json"));  // cannot be replaced by a file
  const auto failed = ack(R"([{"messageId":"a","applied":true}])");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::strerror(EISDIR));
  // The lists in memory change only after the write succeeds, so the message is still there for
  // the next drain and no receipt claims it was handled.
  EXPECT_EQ(bridge_drain_commands("main", bridge.state).value(), json::array({testing::message("a")}));
  EXPECT_TRUE(receipts().empty());
}

// While an acknowledgement's write retries (a failing disk), the page's drain and the receipt
// look-up of the bridge do not wait for it; they see the lists as they were until both files
// are written.
TEST_F(AckTest, ReadersDoNotWaitForARetryingWrite) {
  queue({"a"});
  const auto blocker = bridge.file("bridge-command-receipts.json");
  std::filesystem::create_directory(blocker);  // the file's rename fails until it goes
  std::atomic<bool> read{false};
  json drained;
  // Starts at a value the ledger cannot have here, so the final 0 shows that the reader really
  // looked.
  std::size_t receipts_seen = 99;
  std::thread reader;
  bool reader_waited = false;
  // The hook runs on the acknowledging thread between two write attempts, the very moment at which
  // a reader must not be held up. It starts the reader on the first pause only and waits there,
  // with the acknowledgement still unfinished.
  bridge.app.data.sleep = [&](std::chrono::milliseconds) {
    if (reader.joinable()) return;
    reader = std::thread([&] {
      drained = bridge_drain_commands("main", bridge.state).value();
      receipts_seen = (*bridge.state.command_receipts->lock())->size();
      read.store(true);
    });
    // The bound only keeps a reader stuck behind this write from hanging the test.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!read.load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader_waited = !read.load();
    // Removed only after the reader is through, so the write cannot succeed earlier; the next
    // attempt then can.
    std::filesystem::remove(blocker);
  };
  EXPECT_EQ(ack(R"([{"messageId":"a","applied":true}])").value(), 1u);
  // The join also makes it sound to read drained and receipts_seen, which are not atomic.
  reader.join();
  EXPECT_FALSE(reader_waited);
  EXPECT_EQ(drained, json::array({testing::message("a")}));
  EXPECT_EQ(receipts_seen, 0u);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(receipts().size(), 1u);
}

// Another window gets an empty array from a drain, not an error as with an acknowledgement.
// Draining twice returns the message twice, because only an acknowledgement takes it off the list.
TEST(DrainCommands, OnlyMainGetsTheQueueAndNothingIsRemoved) {
  BridgeFixture fixture;
  (*fixture.state.pending_commands->lock())->push_back(testing::message("a"));
  EXPECT_EQ(bridge_drain_commands("settings", fixture.state).value(), json::array());
  EXPECT_EQ(bridge_drain_commands("main", fixture.state).value().size(), 1u);
  EXPECT_EQ(bridge_drain_commands("main", fixture.state).value().size(), 1u);
  // Marks the list as left by a failed task; from then on drain and acknowledgement both return
  // the error instead of using its contents.
  fixture.state.pending_commands->mark_poisoned();
  EXPECT_EQ(bridge_drain_commands("main", fixture.state).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(bridge_ack_commands(fixture.app.data, "main", fixture.state, json::array()).error(),
            "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace hollet::bridge
