// The placement file's strict reader and writer, the ratio arithmetic, and a save and restore
// through headless windows and monitors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host_fixture.h"
#include "main/windows/window_placement.h"

namespace hollet {
namespace {

using runtime::Monitor;

TEST(PlacementReader, AcceptsTheTwoFormsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    bool ok;
    // The default lets the refused cases leave this out; it is compared only when ok is true.
    WindowPlacement expected{};
  };
  // Object members may come in any order and monitorName may be absent or null, but the array form
  // needs exactly four elements. The version is an integer from 0 to 255 at most, so 255 is read
  // and 256 and -1 are not. Ratios outside 0 to 1 are returned unchanged, since clamping happens
  // later in placed_position. Version 2 is also readable here, although restoring a window refuses
  // it.
  const Case cases[] = {
      {R"({"schemaVersion":1,"monitorName":"DP-1","xRatio":0.25,"yRatio":1})", true, {1, "DP-1", 0.25, 1.0}},
      {R"({"yRatio":0.5,"xRatio":0,"schemaVersion":1,"monitorName":null})", true, {1, std::nullopt, 0, 0.5}},
      {R"({"schemaVersion":1,"xRatio":0.1,"yRatio":0.2})", true, {1, std::nullopt, 0.1, 0.2}},
      {R"({"schemaVersion":2,"xRatio":0.1,"yRatio":0.2,"extra":{"deep":[1,2,{"x":null}]}})",
       true,
       {2, std::nullopt, 0.1, 0.2}},
      {R"([1,"HDMI-1",0.5,0.75])", true, {1, "HDMI-1", 0.5, 0.75}},
      {"[1,null,-0.5,1.5] \t\r\n", true, {1, std::nullopt, -0.5, 1.5}},
      {R"({"schemaVersion":255,"xRatio":1e0,"yRatio":-2})", true, {255, std::nullopt, 1, -2}},
      // refused
      {R"({"schemaVersion":1,"xRatio":0.1,"xRatio":0.2,"yRatio":0.2})", false},
      {R"({"schemaVersion":1,"monitorName":"a","monitorName":"b","xRatio":0,"yRatio":0})", false},
      {R"({"monitorName":"a","xRatio":0,"yRatio":0})", false},
      {R"({"schemaVersion":1,"yRatio":0})", false},
      {R"({"schemaVersion":1,"xRatio":0})", false},
      {R"([1,null,0.5])", false},
      {R"([1,null,0.5,0.5,0])", false},
      {R"([1,null,0.5,0.5,[]])", false},
      {R"({"schemaVersion":256,"xRatio":0,"yRatio":0})", false},
      {R"({"schemaVersion":-1,"xRatio":0,"yRatio":0})", false},
      {R"({"schemaVersion":1.0,"xRatio":0,"yRatio":0})", false},
      {R"({"schemaVersion":"1","xRatio":0,"yRatio":0})", false},
      {R"({"schemaVersion":1,"xRatio":"0.5","yRatio":0})", false},
      {R"({"schemaVersion":1,"xRatio":null,"yRatio":0})", false},
      {R"({"schemaVersion":1,"monitorName":3,"xRatio":0,"yRatio":0})", false},
      {R"({"schemaVersion":1,"monitorName":{},"xRatio":0,"yRatio":0})", false},
      {R"({"schemaVersion":1,"xRatio":0,"yRatio":0} x)", false},
      {R"({"schemaVersion":1,"xRatio":0,"yRatio":0}{})", false},
      {R"({"schemaVersion":1,"xRatio":0,"yRatio":0)", false},
      {"1", false},
      {"null", false},
      {"\"text\"", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto read = read_window_placement(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.text << (read ? "" : " -> " + read.error());
    // Checking read as well keeps a failed case from dereferencing a result that holds no value.
    if (c.ok && read) {
      EXPECT_EQ(*read, c.expected) << c.text;
    }
  }
}

TEST(PlacementReader, NestingDeeperThan128LevelsIsRefused) {
  // The outer object is itself one level, so only levels - 1 arrays are added: 128 means the
  // object and 127 arrays. The argument must be at least 1, because a negative count would turn
  // into a huge string length.
  auto nested = [](int levels) {
    return R"({"schemaVersion":1,"xRatio":0,"yRatio":0,"skip":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(read_window_placement(nested(128)).has_value());
  EXPECT_FALSE(read_window_placement(nested(129)).has_value());
}

TEST(PlacementWriter, WritesCompactMembersInOrderThatReadBackExactly) {
  // Neither ratio has a short decimal form, and the sum 0.1 + 0.2 differs from 0.3 in its last
  // digit. Writing too few digits would make the exact comparison after reading back fail.
  const WindowPlacement placement{1, "Dell \"U2720Q\"", 0.1 + 0.2, 1.0 / 3.0};
  const std::string text = write_window_placement(placement);
  EXPECT_EQ(text.find_first_of(" \n"), text.find(' '));  // only the space inside the name
  EXPECT_TRUE(text.starts_with(
      R"({"schemaVersion":1,"monitorName":"Dell \"U2720Q\"","xRatio":0.30000000000000004,"yRatio":0.3333333333333333})"));
  EXPECT_EQ(read_window_placement(text).value(), placement);
  // A missing monitor name is written as null and not left out, and whole ratios keep a decimal
  // point.
  EXPECT_EQ(write_window_placement({1, std::nullopt, 0, 1}),
            R"({"schemaVersion":1,"monitorName":null,"xRatio":0.0,"yRatio":1.0})");
}

// The ratio is the distance from the area's start divided by the free room, which is area size
// minus window size: 100 / (1000 - 200) = 0.125. The reverse multiplies the clamped ratio by the
// free room, rounds, and adds the area's start.
TEST(PlacementRatios, ClampAtTheEdgesAndRoundHalvesAwayFromZero) {
  // position, size, area position, area size -> ratio
  EXPECT_DOUBLE_EQ(placement_ratio(100, 200, 0, 1000), 0.125);
  EXPECT_DOUBLE_EQ(placement_ratio(-50, 200, 0, 1000), 0.0);  // past the left edge
  EXPECT_DOUBLE_EQ(placement_ratio(900, 200, 0, 1000), 1.0);  // past the right edge
  // The area's start is subtracted first: (1930 - 1920) / 800 = 0.0125.
  EXPECT_DOUBLE_EQ(placement_ratio(1930, 200, 1920, 1000), 0.0125);
  // With a free room of zero there is nothing to divide by, so the result is fixed at 0.
  EXPECT_DOUBLE_EQ(placement_ratio(300, 1000, 0, 1000), 0.0);  // as wide as the area
  EXPECT_DOUBLE_EQ(placement_ratio(300, 1200, 0, 1000), 0.0);  // wider
  // The difference of these two positions does not fit in 32 bits, so the subtraction needs a
  // wider type to end up clamped at 0.
  EXPECT_DOUBLE_EQ(
      placement_ratio(std::numeric_limits<std::int32_t>::min(), 10, std::numeric_limits<std::int32_t>::max(), 20), 0.0);

  EXPECT_EQ(placed_position(0.125, 200, 0, 1000), 100);
  // The free room is 1000 - 199 = 801, and half of it is 400.5.
  EXPECT_EQ(placed_position(0.5, 199, 0, 1000), 401);         // 400.5 rounds up
  EXPECT_EQ(placed_position(1.5, 200, 10, 1000), 810);        // clamped to 1
  EXPECT_EQ(placed_position(-0.5, 200, 10, 1000), 10);        // clamped to 0
  EXPECT_EQ(placed_position(0.7, 1200, -1920, 1000), -1920);  // no free room
  EXPECT_EQ(placed_position(1.0, 0, std::numeric_limits<std::int32_t>::max() - 5, 100),
            std::numeric_limits<std::int32_t>::max());  // saturates instead of wrapping
}

TEST(PlacementMonitor, TheNamedMonitorElseThePrimaryElseTheFirst) {
  const Monitor left{"DP-1", {0, 0}, {1920, 1080}, {0, 0, 1920, 1040}, 1.0};
  const Monitor right{"HDMI-1", {1920, 0}, {2560, 1440}, {1920, 0, 2560, 1400}, 1.0};
  const Monitor unnamed{std::nullopt, {0, 1080}, {800, 600}, {0, 1080, 800, 600}, 1.0};
  const std::vector<Monitor> all{left, right, unnamed};
  EXPECT_EQ(choose_placement_monitor(all, "HDMI-1", left), right);
  EXPECT_EQ(choose_placement_monitor(all, "hdmi-1", left), left);  // case matters
  // A missing name goes to the primary monitor; it is not matched with the monitor that has no
  // name.
  EXPECT_EQ(choose_placement_monitor(all, std::nullopt, right), right);
  EXPECT_EQ(choose_placement_monitor(all, "gone", std::nullopt), left);
  // An empty list gives no monitor, so callers must handle that result.
  EXPECT_EQ(choose_placement_monitor({}, "DP-1", std::nullopt), std::nullopt);
}

// Members are built in the order written: data_ takes its path from dir_, so dir_ has to stay
// first.
class PlacementRoundTrip : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // The sleeper does nothing, so a retried write would not slow the tests down.
  files::AppData data_{files::fixed_app_data_dir(dir_.path()), [](auto) {}};
  runtime::headless::HeadlessApp app_{runtime::AppBuilder{}, runtime::headless::test_context(testing::three_windows())};
  std::filesystem::path file() const { return dir_.path() / kPlacementFileName; }

  // Runs f(main, settings) on the UI thread and waits for it.
  template <class F>
  void on_ui(F f) {
    // Must be called from the test's own thread: on the UI thread it would wait for a task that
    // cannot start until it returns. A failed ASSERT inside f leaves only f, so the promise is
    // still set and the wait ends.
    runtime::App handle = app_.app();
    // The promise is shared so that it outlives whichever side finishes first, this function or
    // the queued task.
    auto done = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(handle.run_on_main_thread([handle, f, done]() mutable {
      f(*handle.window_by_label("main"), *handle.window_by_label("settings"));
      done->set_value();
    }));
    done->get_future().wait();
  }
};

TEST_F(PlacementRoundTrip, ComesBackAtTheSameRatiosOnAResizedOrMissingMonitor) {
  ASSERT_TRUE(app_.started());
  app_.set_monitors({Monitor{"DP-1", {0, 0}, {1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                     Monitor{"HDMI-1", {1920, 0}, {1920, 1080}, {1920, 40, 1920, 1040}, 1.0}},
                    0);
  // With this size the free room on either work area is 1920 - 620 = 1300 by 1040 - 760 = 280, so
  // an offset of 650 and 140 is exactly half in both directions.
  app_.resize("main", {620, 760});
  on_ui([&](const runtime::Window& main, const runtime::Window&) {
    ASSERT_TRUE(main.set_position({1920 + 650, 40 + 140}));
  });
  app_.wait_idle();
  on_ui([&](const runtime::Window& main, const runtime::Window& settings) {
    // Saving any window but main reports success and writes nothing.
    EXPECT_TRUE(save_window_placement(data_, settings));
    EXPECT_FALSE(std::filesystem::exists(file())) << "only main is saved";
    EXPECT_TRUE(save_window_placement(data_, main));
  });
  EXPECT_EQ(testing::read_file(file()), R"({"schemaVersion":1,"monitorName":"HDMI-1","xRatio":0.5,"yRatio":0.5})");

  // The same monitor at a higher resolution: the same relative place.
  app_.set_monitors({Monitor{"DP-1", {0, 0}, {1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                     Monitor{"HDMI-1", {1920, 0}, {2560, 1440}, {1920, 0, 2560, 1400}, 1.0}},
                    0);
  on_ui([&](const runtime::Window& main, const runtime::Window&) {
    // Moving away first makes sure that the position checked below was set by the restore.
    ASSERT_TRUE(main.set_position({0, 0}));
    EXPECT_EQ(restore_window_placement(data_, main), true);
  });
  app_.wait_idle();
  // The free room is now 2560 - 620 = 1940 by 1400 - 760 = 640, and half of that is 970 and 320,
  // added to the area's start at 1920 and 0.
  EXPECT_EQ(app_.window("main")->position, (runtime::PhysicalPosition{1920 + 970, 320}));

  // That monitor unplugged: the primary one.
  app_.set_monitors({Monitor{"DP-1", {0, 0}, {1920, 1080}, {0, 0, 1920, 1040}, 1.0}}, 0);
  on_ui([&](const runtime::Window& main, const runtime::Window&) {
    EXPECT_EQ(restore_window_placement(data_, main), true);
  });
  app_.wait_idle();
  // HDMI-1 is gone, so the saved halves apply to DP-1: 1300 / 2 = 650 and 280 / 2 = 140.
  EXPECT_EQ(app_.window("main")->position, (runtime::PhysicalPosition{650, 140}));
}

TEST_F(PlacementRoundTrip, AnUnusableFileLeavesTheWindowWhereItIs) {
  ASSERT_TRUE(app_.started());
  app_.resize("main", {620, 760});
  // This text is valid by itself, so in the padded case the length is the only reason to refuse
  // it.
  const std::string padded_ok = R"({"schemaVersion":1,"xRatio":0,"yRatio":0})";
  // Version 2 passes the reader but is not used for restoring, and 1e999 is too large for a
  // double.
  const std::string cases[] = {
      padded_ok + std::string(1024 - padded_ok.size() + 1, ' '),  // 1025 bytes
      R"({"schemaVersion":2,"xRatio":0,"yRatio":0})",
      R"({"schemaVersion":1,"xRatio":0,"xRatio":0,"yRatio":0})",
      "{\"schemaVersion\":1,\"monitorName\":\"\xff\",\"xRatio\":0,\"yRatio\":0}",  // not UTF-8
      R"({"schemaVersion":1,"xRatio":1e999,"yRatio":0})",
      "garbage",
  };
  for (const std::string& text : cases) {
    testing::write_file(file(), text);
    on_ui([&](const runtime::Window& main, const runtime::Window&) {
      // The text cases use ratios of 0, which would send the window to the corner of the work
      // area, so a window still at 77, 88 was not moved.
      ASSERT_TRUE(main.set_position({77, 88}));
      EXPECT_EQ(restore_window_placement(data_, main), false) << text;
    });
  }
  // A missing file has the same outcome as an unusable one.
  std::filesystem::remove(file());
  on_ui([&](const runtime::Window& main, const runtime::Window&) {
    EXPECT_EQ(restore_window_placement(data_, main), false);
  });
  app_.wait_idle();
  EXPECT_EQ(app_.window("main")->position, (runtime::PhysicalPosition{77, 88}));

  // Exactly 1024 bytes is still read.
  testing::write_file(file(), padded_ok + std::string(1024 - padded_ok.size(), ' '));
  on_ui([&](const runtime::Window& main, const runtime::Window&) {
    EXPECT_EQ(restore_window_placement(data_, main), true);
  });
  app_.wait_idle();
  EXPECT_EQ(app_.window("main")->position, (runtime::PhysicalPosition{0, 0}));
}

TEST_F(PlacementRoundTrip, AMinimizedOrHiddenWindowIsNotSaved) {
  ASSERT_TRUE(app_.started());
  app_.minimize("main");
  app_.wait_idle();
  // Skipping the save is reported as success, so a caller cannot tell from the result whether a
  // file was written.
  on_ui([&](const runtime::Window& main, const runtime::Window&) { EXPECT_TRUE(save_window_placement(data_, main)); });
  EXPECT_FALSE(std::filesystem::exists(file()));

  // Saved while shown, then hidden and moved: the hidden window's position is never written.
  on_ui([&](const runtime::Window& main, const runtime::Window&) {
    // The window has to be restored from its minimized state first, or the next save would be
    // skipped as well.
    ASSERT_TRUE(main.unminimize());
    ASSERT_TRUE(main.set_position({40, 50}));
  });
  app_.wait_idle();
  on_ui([&](const runtime::Window& main, const runtime::Window&) { EXPECT_TRUE(save_window_placement(data_, main)); });
  const std::string shown = testing::read_file(file());
  on_ui([&](const runtime::Window& main, const runtime::Window&) {
    ASSERT_TRUE(main.hide());
    // The new position differs from 40, 50, so a save that ignored the hidden state would change
    // the file's text.
    ASSERT_TRUE(main.set_position({0, 0}));
  });
  app_.wait_idle();
  on_ui([&](const runtime::Window& main, const runtime::Window&) { EXPECT_TRUE(save_window_placement(data_, main)); });
  EXPECT_EQ(testing::read_file(file()), shown);
}

}  // namespace
}  // namespace hollet
