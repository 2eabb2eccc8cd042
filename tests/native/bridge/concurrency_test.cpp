// The bridge thread and the UI thread meeting at BridgeState's locks: a website retrying its
// messages while the page drains and acknowledges them must see each message applied once.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "bridge_test_support.h"
#include "main/bridge/command_queue.h"
#include "main/bridge/routes.h"
#include "main/bridge/snapshot.h"

namespace hollet::bridge {
namespace {

using nlohmann::json;

TEST(BridgeConcurrency, RetriesRacingAcknowledgementsAreNeverAppliedTwice) {
  testing::BridgeFixture fixture;
  constexpr int kMessages = 40;
  std::atomic<bool> posting_done{false};

  // Website: posts every message several times over, as a client retrying on time-outs would.
  std::thread website([&] {
    KeyThrottle throttle;
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < kMessages; ++i) {
        BridgeRequest request{"POST",
                              "/v1/commands",
                              {{"origin", testing::kOrigin}, {"x-velmora-hollet-key", testing::kToken}},
                              testing::message("race-" + std::to_string(i)).dump()};
        const auto response = route_bridge_request(request, fixture.state, fixture.app, throttle);
        EXPECT_TRUE(response.status == 200 || response.status == 202) << response.body;
      }
    }
    posting_done.store(true);
  });

  // Page: drains and acknowledges whatever it finds; counts how often it applied each id.
  std::map<std::string, int> applied;
  std::uint64_t revision = 0;
  for (;;) {
    const bool last_pass = posting_done.load();
    const json drained = bridge_drain_commands("main", fixture.state).value();
    json results = json::array();
    for (const auto& message : drained) {
      ++applied[message["messageId"].get<std::string>()];
      results.push_back({{"messageId", message["messageId"]}, {"applied", true}});
    }
    ASSERT_TRUE(bridge_ack_commands(fixture.app.data, "main", fixture.state, results));
    revision = bridge_set_snapshot("main", fixture.state, {{"ready", true}, {"n", revision + 1}}).value();
    if (last_pass && drained.empty()) break;
  }
  website.join();

  ASSERT_EQ(applied.size(), static_cast<std::size_t>(kMessages));
  for (const auto& [id, times] : applied) EXPECT_EQ(times, 1) << id;
  EXPECT_TRUE((*fixture.state.pending_commands->lock())->empty());
  EXPECT_EQ((*fixture.state.command_receipts->lock())->size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(json::parse(testing::read_file(fixture.file("bridge-pending-commands.json"))), json::array());
}

TEST(BridgeConcurrency, RetryWaitingBehindAnAcknowledgementGetsTheReceipt) {
  testing::BridgeFixture fixture;
  (*fixture.state.pending_commands->lock())->push_back(testing::message("m"));

  // The page's acknowledgement is under way: it holds the list writers' lock.
  auto writes = lock_list_writes(fixture.state);
  BridgeResponse response;
  std::thread website([&] {
    KeyThrottle throttle;
    BridgeRequest request{"POST",
                          "/v1/commands",
                          {{"origin", testing::kOrigin}, {"x-velmora-hollet-key", testing::kToken}},
                          testing::message("m").dump()};
    response = route_bridge_request(request, fixture.state, fixture.app, throttle);
  });
  // The retry blocks behind the acknowledgement before the acknowledgement finishes.
  while (fixture.state.list_writes->waiting() == 0) std::this_thread::yield();
  (*fixture.state.pending_commands->lock())->clear();
  (*fixture.state.command_receipts->lock())
      ->push_back({{"acknowledgedAt", 9}, {"applied", true}, {"error", ""}, {"messageId", "m"}});
  writes.unlock();
  website.join();

  EXPECT_EQ(response.status, 200) << response.body;
  EXPECT_TRUE((*fixture.state.pending_commands->lock())->empty());
  EXPECT_EQ(fixture.events.load(), 0);
}

TEST(BridgeConcurrency, StateReadsPairEachSnapshotWithItsRevision) {
  testing::BridgeFixture fixture;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const SnapshotRead read = clone_bridge_snapshot(fixture.state);
      if (read.revision > 0) {
        EXPECT_EQ(read.state["n"], read.revision);
      }
    }
  });
  for (std::uint64_t n = 1; n <= 300; ++n) ASSERT_EQ(bridge_set_snapshot("main", fixture.state, {{"n", n}}).value(), n);
  done.store(true);
  reader.join();
}

}  // namespace
}  // namespace hollet::bridge
