/*
 * Checks how one JSON object is published with bridge_set_snapshot and read back with
 * clone_bridge_snapshot, which returns the state together with its revision. Each test builds its
 * own BridgeFixture, so counting starts afresh. Inside a test the order of calls matters, because
 * each publish is judged against what the earlier ones left in the fixture.
 */
#include "main/bridge/snapshot.h"

#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace hollet::bridge {
namespace {

using nlohmann::json;

// An object whose compact text is exactly `bytes` long: {"pad":"xxx..."} is 10 bytes plus the pad.
json object_of_size(std::size_t bytes) { return {{"pad", std::string(bytes - 10, 'x')}}; }

TEST(PublishedSnapshot, RevisionMovesOnlyForADifferentObject) {
  testing::BridgeFixture fixture;
  EXPECT_EQ(clone_bridge_snapshot(fixture.state).state, json({{"ready", false}}));
  EXPECT_EQ(bridge_set_snapshot("main", fixture.state, json::parse(R"({"ready":true,"a":1,"b":2})")).value(), 1u);
  // The members are the same in another order. json objects compare by key and value, so the
  // revision stays at 1.
  EXPECT_EQ(bridge_set_snapshot("main", fixture.state, json::parse(R"({"b":2,"a":1,"ready":true})")).value(), 1u);
  EXPECT_EQ(bridge_set_snapshot("main", fixture.state, json::parse(R"({"ready":true,"a":2,"b":2})")).value(), 2u);
  const SnapshotRead read = clone_bridge_snapshot(fixture.state);
  EXPECT_EQ(read.revision, 2u);
  EXPECT_EQ(read.state["a"], 2);
}

TEST(PublishedSnapshot, RefusalsLeaveTheStoredSnapshot) {
  testing::BridgeFixture fixture;
  ASSERT_EQ(object_of_size(524288).dump().size(), 524288u);
  EXPECT_EQ(bridge_set_snapshot("main", fixture.state, object_of_size(524288)).value(), 1u);
  struct Case {
    std::string window;
    json snapshot;
    std::string error;
  };
  const Case cases[] = {
      {"settings", {{"ready", true}}, "Only the main Tavrin window may publish Hollet state."},
      {"main", nullptr, "Hollet snapshot must be an object."},
      {"main", json::array(), "Hollet snapshot must be an object."},
      {"main", "text", "Hollet snapshot must be an object."},
      {"main", 3, "Hollet snapshot must be an object."},
      {"main", object_of_size(524289), "Hollet snapshot is too large."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge_set_snapshot(c.window, fixture.state, c.snapshot).error(), c.error);
  }
  EXPECT_EQ(clone_bridge_snapshot(fixture.state).revision, 1u);
  EXPECT_EQ(clone_bridge_snapshot(fixture.state).state, object_of_size(524288));

  // Non-ASCII is measured as written (UTF-8 bytes, not escapes).
  json accents = {{"pad", ""}};
  // Each pass adds 2 bytes: 10 + 2 * 262139 = 524288, the largest size accepted. Written as a
  // six-character escape, each letter would push the object far over the limit.
  for (int i = 0; i < 262139; ++i) accents["pad"].get_ref<std::string&>() += "\xC3\xA9";
  EXPECT_EQ(accents.dump().size(), 524288u);
  EXPECT_TRUE(bridge_set_snapshot("main", fixture.state, accents));

  // This step has to come last: afterwards publishing fails with an error, and a read gives the
  // not-ready state instead of the stored object.
  fixture.state.published_snapshot->mark_poisoned();
  EXPECT_EQ(bridge_set_snapshot("main", fixture.state, {{"ready", true}}).error(),
            "poisoned lock: another task failed inside");
  EXPECT_EQ(clone_bridge_snapshot(fixture.state).state, json({{"ready", false}}));
}

}  // namespace
}  // namespace hollet::bridge
