// Saving the main window's placement never waits for the disk on the UI thread: with the file
// write failing and retrying, focus losses return at once and the file ends with the newest
// placement; the quit paths wait for the write, so the file is there when the program ends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "host_fixture.h"
#include "main/windows/main_window.h"
#include "main/windows/placement_writer.h"
#include "main/windows/tray.h"
#include "main/windows/window_placement.h"

namespace hollet {
namespace {

using runtime::Monitor;
using runtime::headless::HeadlessApp;

// The pause between write attempts, held shut until the test opens it. On opening it clears
// the fault (a folder standing where the file goes), so the next attempt succeeds.
struct RetryGate {
  std::mutex mutex;
  std::condition_variable changed;
  int pauses = 0;
  bool open = false;
  std::filesystem::path blocker;

  files::Sleeper sleeper() {
    return [this](std::chrono::milliseconds) {
      std::unique_lock lock(mutex);
      ++pauses;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      std::filesystem::remove_all(blocker);
    };
  }
  bool wait_for_pause() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return pauses > 0; });
  }
  void close() {
    std::lock_guard lock(mutex);
    pauses = 0;
    open = false;
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

class PlacementWriterTest : public ::testing::Test {
 protected:
  void start(bool tray_setting) {
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    gate_.blocker = file();
    std::filesystem::create_directories(file());  // every write fails until the gate opens
    writer_ = std::make_shared<PlacementWriter>(gate_.sleeper());
    states_.tray->enabled = tray_setting;
    auto builder = testing::registry_builder(states_);
    (void)builder.manage(writer_);
    builder.on_window_event(on_main_window_event);
    builder.setup([](runtime::App& app) { return build_tray(app); });
    app_ = std::make_unique<HeadlessApp>(std::move(builder), runtime::headless::test_context(testing::three_windows()));
    ASSERT_TRUE(app_->started());
    app_->set_monitors({Monitor{"DP-1", {0, 0}, {1920, 1080}, {0, 0, 1920, 1040}, 1.0}}, 0);
    app_->resize("main", {620, 760});
    move_main({650, 140});
  }
  void TearDown() override {
    gate_.release();  // a test that failed early must not leave the writer waiting
  }

  // A UI thread stuck in the write's pause is let go, so the test fails instead of hanging.
  void move_main(runtime::PhysicalPosition to) {
    runtime::App handle = app_->app();
    auto moved = std::make_shared<std::promise<bool>>();
    ASSERT_TRUE(handle.run_on_main_thread(
        [handle, to, moved] { moved->set_value(handle.window_by_label("main")->set_position(to).has_value()); }));
    auto answer = moved->get_future();
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      gate_.release();
      FAIL() << "the UI thread waits for the disk";
    }
    ASSERT_TRUE(answer.get());
    app_->wait_idle();
  }

  std::filesystem::path file() const { return dir_.path() / "app.example.test" / kPlacementFileName; }

  testing::TempDir dir_;
  RetryGate gate_;
  testing::HostStates states_;
  std::shared_ptr<PlacementWriter> writer_;
  std::unique_ptr<HeadlessApp> app_;
};

TEST_F(PlacementWriterTest, FocusLossesReturnWhileTheWriteRetriesAndTheNewestPlacementLands) {
  start(true);
  app_->set_focused("main", true);
  app_->set_focused("main", false);
  ASSERT_TRUE(gate_.wait_for_pause()) << "the first write failed and waits to retry";

  // The UI thread goes on: it moves the window and saves twice more while the write waits.
  ASSERT_NO_FATAL_FAILURE(move_main({0, 0}));
  app_->set_focused("main", true);
  app_->set_focused("main", false);
  move_main({1300, 280});
  app_->set_focused("main", true);
  app_->set_focused("main", false);
  app_->wait_idle();
  EXPECT_TRUE(std::filesystem::is_directory(file())) << "nothing written yet";

  gate_.release();
  EXPECT_TRUE(writer_->flush());
  EXPECT_EQ(testing::read_file(file()), R"({"schemaVersion":1,"monitorName":"DP-1","xRatio":1.0,"yRatio":1.0})");
}

TEST_F(PlacementWriterTest, EveryQuitWaitsUntilThePlacementIsOnDisk) {
  struct Case {
    const char* name;
    bool tray_setting;
    std::function<void(HeadlessApp&)> quit;
  };
  const Case cases[] = {
      {"tray Quit", true, [](HeadlessApp& app) { app.choose_tray_item("main", "tray-quit"); }},
      {"close request, tray off", false, [](HeadlessApp& app) { app.request_close("main"); }},
      {"close button, tray off", false, [](HeadlessApp& app) { (void)app.call_async("main", "close_hollet"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.reset();
    std::filesystem::remove_all(dir_.path() / "app.example.test");
    gate_.close();
    start(c.tray_setting);

    c.quit(*app_);
    ASSERT_TRUE(gate_.wait_for_pause());
    EXPECT_FALSE(app_->result(std::chrono::milliseconds(200)).has_value()) << "still waiting for the write";
    gate_.release();
    EXPECT_TRUE(writer_->flush());
    auto result = app_->result();
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ(**result, 0);
    EXPECT_EQ(testing::read_file(file()), R"({"schemaVersion":1,"monitorName":"DP-1","xRatio":0.5,"yRatio":0.5})");
  }
}

TEST(PlacementWriterRetries, AWriteThatNeverLandsKeepsItsRetriesAndLastErrorAndTheNextOneStillLands) {
  testing::TempDir dir;
  const auto target = dir.path() / kPlacementFileName;
  std::filesystem::create_directories(target);
  std::atomic<int> pauses = 0;
  PlacementWriter writer([&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, files::kRetryPause);
    ++pauses;
  });
  writer.submit(files::fixed_app_data_dir(dir.path()), {1, std::nullopt, 0.25, 0.75});
  auto failed = writer.flush();
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(pauses, files::kWriteAttempts - 1);

  std::filesystem::remove_all(target);
  writer.submit(files::fixed_app_data_dir(dir.path()), {1, "HDMI-1", 0, 1});
  EXPECT_TRUE(writer.flush());
  EXPECT_EQ(testing::read_file(target), R"({"schemaVersion":1,"monitorName":"HDMI-1","xRatio":0.0,"yRatio":1.0})");
}

}  // namespace
}  // namespace hollet
