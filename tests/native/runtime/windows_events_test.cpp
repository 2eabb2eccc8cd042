// Windows, events and the loop through the headless backend: configured windows exist
// before the setup hook, a failing hook ends the run with its text, close requests can be
// cancelled, events reach the page, window messages take effect on the loop, posted tasks
// that never run close their reply channel, and the shared-state registry is typed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "test_support.h"

namespace hollet::runtime {
namespace {

using headless::HeadlessApp;
using testing::main_window;
using testing::small_table;

// Drives HeadlessApp from the test thread while the app's loop does the window work. Hooks and
// shared state go into an AppBuilder, which is moved into the app; after started() the test acts
// through App and Window handles or plays the window system with calls such as request_close and
// resize. Effects arrive through the loop, so tests call wait_idle or receive on a channel before
// they read window records. An exit code or start-up error is read from result().
struct Flag {
  std::atomic<bool> enabled{true};
};
struct Counter {
  std::atomic<int> value{0};
};

TEST(StartUp, SetupSeesTheConfiguredWindowAndItsFailureEndsTheRun) {
  std::atomic<bool> found{false};
  AppBuilder ok;
  ok.setup([&](App& app) -> std::expected<void, std::string> {
    // Starts as false, so the check after start-up fails both when the hook never ran and when it
    // ran before the window existed.
    found = app.window_by_label("main").has_value();
    return {};
  });
  {
    // The inner scope destroys this app before the failing one is built.
    HeadlessApp app(std::move(ok), headless::test_context({main_window()}, small_table()));
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(found);
    auto record = app.window("main");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->visible);
    EXPECT_FALSE(record->focused);
    EXPECT_FALSE(record->focusable);
    EXPECT_EQ(record->url, "zorvel://app/index.html");
    app.app().exit(7);
    auto result = app.result();
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(**result, 7);
  }

  AppBuilder failing;
  failing.setup([](App&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Could not read or persist the pairing code: denied"));
  });
  HeadlessApp app(std::move(failing), headless::test_context({main_window()}, small_table()));
  EXPECT_FALSE(app.started());
  auto result = app.result();
  // Here the outer level is present and the inner one holds the error: the run has ended, but
  // without an exit code.
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error().kind, RunError::Kind::Setup);
  // The report puts two fixed prefixes before the hook's own text; the name passed in does not
  // show up for this kind of error.
  EXPECT_EQ(result->error().report("Zorvel Hollet"),
            "Failed to setup app: error encountered during setup hook: Could not read or persist the pairing "
            "code: denied");
}

TEST(StartUp, StateRegistryHoldsOneValuePerType) {
  AppBuilder builder;
  auto flag = std::make_shared<Flag>();
  ASSERT_TRUE(builder.manage(flag));
  ASSERT_TRUE(builder.manage(std::make_shared<Counter>()));
  // A second Flag is refused although it is a different object, because the type is the key. The
  // pointer comparison below shows that the refused one did not replace the first.
  auto again = builder.manage(std::make_shared<Flag>());
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("Flag"), std::string::npos) << again.error();

  HeadlessApp app(std::move(builder), headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  EXPECT_EQ(app.app().state<Flag>(), flag);  // the very value registered, shared
  EXPECT_NE(app.app().state<Counter>(), nullptr);
  EXPECT_EQ(app.app().state<std::string>(), nullptr);
}

TEST(Windows, CloseRequestsCanBeCancelledByTheHook) {
  auto flag = std::make_shared<Flag>();  // "keep in tray"
  std::vector<std::string> seen;
  std::mutex mutex;
  AppBuilder builder;
  (void)builder.manage(flag);
  builder.on_window_event([&](App& app, const Window& window, WindowEvent& event) {
    {
      // The lock covers only the log and is released before hide() is called. The mutex is not
      // recursive, so an event raised from inside hide() on this thread would block if it were
      // still held.
      std::lock_guard lock(mutex);
      if (event.kind == WindowEventKind::CloseRequested) seen.push_back("close " + window.label());
      if (event.kind == WindowEventKind::Destroyed) seen.push_back("destroyed " + window.label());
      if (event.kind == WindowEventKind::Focused)
        seen.push_back(std::string(event.focused ? "focus " : "blur ") + window.label());
    }
    // Only main is kept, and only while the flag is on; a close request for settings goes through
    // either way.
    if (window.label() == "main" && event.kind == WindowEventKind::CloseRequested && app.state<Flag>()->enabled) {
      event.cancel_close();
      (void)window.hide();
    }
  });
  HeadlessApp app(std::move(builder), headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  WindowConfig settings = main_window();
  settings.label = "settings";
  ASSERT_TRUE(app.app().create_window(settings));

  app.request_close("main");
  app.wait_idle();
  ASSERT_TRUE(app.window("main"));
  EXPECT_FALSE(app.window("main")->visible);

  app.set_focused("main", false);
  // Changed only after wait_idle, so the first request was decided with the flag still on and the
  // next one sees it off.
  flag->enabled = false;
  app.request_close("main");
  app.request_close("settings");
  app.wait_idle();
  EXPECT_FALSE(app.window("main"));
  EXPECT_FALSE(app.window("settings"));
  EXPECT_FALSE(app.app().window_by_label("main"));

  std::lock_guard lock(mutex);
  // The first request leaves no "destroyed main", since it was cancelled. Each later request is
  // followed by its own destruction before the next window's request is logged.
  EXPECT_EQ(seen, (std::vector<std::string>{"close main", "blur main", "close main", "destroyed main", "close settings",
                                            "destroyed settings"}));
}

TEST(Windows, OperationsOnAGoneWindowFailAndLabelsAreUnique) {
  HeadlessApp app(AppBuilder{}, headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  WindowConfig viewer = main_window();
  viewer.label = "simulator-viewer";
  viewer.initialization_script = "window.__X__ = 1;";
  auto window = app.app().create_window(viewer);
  ASSERT_TRUE(window);
  auto twice = app.app().create_window(viewer);  // from the test thread: posted and awaited
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "a window with the label \"simulator-viewer\" already exists");
  EXPECT_EQ(app.window("simulator-viewer")->config.initialization_script, "window.__X__ = 1;");

  // The handle outlives its window: from here on exists() is false and operations through it
  // return errors.
  ASSERT_TRUE(window->close());
  app.wait_idle();
  EXPECT_FALSE(window->exists());
  EXPECT_FALSE(window->show());
  EXPECT_FALSE(window->eval("1"));
  EXPECT_FALSE(window->outer_size());
  // The label is free again.
  EXPECT_TRUE(app.app().create_window(viewer));
}

// After the loop takes its last queued task the queue is empty, yet that task still runs.
TEST(Windows, WaitIdleWaitsForTheTaskStillRunning) {
  HeadlessApp app(AppBuilder{}, headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  std::atomic<bool> finished = false;
  for (int round = 0; round < 5; ++round) {
    finished = false;
    // The outer task queues the sleeping one only when it runs, so wait_idle must also cover work
    // added after it was called. The task keeps its own copy of the App handle for that.
    ASSERT_TRUE(app.app().run_on_main_thread([&finished, loop = app.app()] {
      (void)loop.run_on_main_thread([&finished] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
      });
    }));
    app.wait_idle();
    EXPECT_TRUE(finished) << "round " << round;
  }
}

TEST(Windows, MessagesTakeEffectOnTheLoop) {
  HeadlessApp app(AppBuilder{}, headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  auto main = *app.app().window_by_label("main");

  // Has to come before set_focus: main_window() sets focusable to false, and such a window would
  // not take the focus checked below.
  ASSERT_TRUE(main.set_focusable(true));
  ASSERT_TRUE(main.set_always_on_top(true));
  ASSERT_TRUE(main.hide());
  ASSERT_TRUE(main.show());
  ASSERT_TRUE(main.set_focus());
  // Rectangles are left, top, right, bottom: {20, 0, 30, 40} is 10 wide and 40 high.
  ASSERT_TRUE(main.set_shape({{0, 0, 10, 10}, {20, 0, 30, 40}}));
  // Coordinates may be negative; y = -20 must come back unchanged, not clamped to 0.
  ASSERT_TRUE(main.set_position({100, -20}));
  app.wait_idle();
  auto record = *app.window("main");
  EXPECT_TRUE(record.focusable);
  EXPECT_TRUE(record.focused);
  EXPECT_TRUE(record.always_on_top);
  EXPECT_EQ(record.position, (PhysicalPosition{100, -20}));
  ASSERT_TRUE(record.shape);
  EXPECT_EQ(record.shape->size(), 2u);
  EXPECT_EQ(main.outer_position().value(), (PhysicalPosition{100, -20}));
  EXPECT_EQ(main.current_monitor().value()->name, "HEADLESS-1");

  // A window that may not take focus stays unfocused when asked.
  ASSERT_TRUE(main.set_focusable(false));
  // The window held the focus until now, so the check below also shows that it loses it.
  ASSERT_TRUE(main.set_focus());
  app.wait_idle();
  EXPECT_FALSE(app.window("main")->focused);
}

TEST(Events, ReachThePageAndResizesAreReported) {
  HeadlessApp app(AppBuilder{}, headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  // This call passes the permission check because small_table() grants main "core:event:default".
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "bridge-command-ready"}}).ok);
  ASSERT_TRUE(app.app().emit_to("main", "bridge-command-ready", Json{{"pending", 2}}));
  EXPECT_FALSE(app.app().emit_to("nowhere", "bridge-command-ready", nullptr));
  app.resize("main", {700, 800});
  app.wait_idle();
  auto events = app.window("main")->events;
  // Exactly two: the event sent to the unknown label left no trace here. The resize is recorded
  // although the test listened only for the other name.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "bridge-command-ready");
  EXPECT_EQ(events[0].second, (Json{{"pending", 2}}));
  EXPECT_EQ(events[1].first, "zorvel://resized");
  EXPECT_EQ(events[1].second, (Json{{"width", 700}, {"height", 800}}));
}

TEST(Loop, PostedTasksRunInOrderAndUnrunOnesCloseTheirChannel) {
  HeadlessApp app(AppBuilder{}, headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  auto handle = app.app();

  auto [sender, receiver] = bounded_channel<int>();
  std::vector<int> order;
  ASSERT_TRUE(handle.run_on_main_thread([&order] { order.push_back(1); }));
  ASSERT_TRUE(handle.run_on_main_thread([&order, &handle, sender = std::move(sender)]() mutable {
    // A run on the wrong thread would record -2, so one comparison of the order checks the thread
    // as well.
    order.push_back(handle.on_main_thread() ? 2 : -2);
    sender.send(42);
  }));
  // Blocks until the second task has sent, which happens after both entries were written, so the
  // order can be read without a lock.
  EXPECT_EQ(receiver.receive(), 42);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(handle.on_main_thread());

  // A task still queued when the loop ends is dropped: its waiter gets none, not a hang.
  auto [late_sender, late_receiver] = bounded_channel<int>();
  std::promise<void> gate;
  auto opened = gate.get_future();
  // Holds the loop inside this task, so the sending task behind it cannot start until the gate
  // opens.
  ASSERT_TRUE(handle.run_on_main_thread([&opened] { opened.wait(); }));
  ASSERT_TRUE(handle.run_on_main_thread([s = std::move(late_sender)]() mutable { s.send(1); }));
  // Must come before the gate opens; otherwise the loop could run the sending task first and the
  // receiver would get 1. Dropping that task destroys the sender it owns, which ends the wait with
  // nullopt.
  handle.exit(0);
  gate.set_value();
  EXPECT_EQ(late_receiver.receive(), std::nullopt);
  ASSERT_TRUE(app.result());
  // Once the loop has ended, the handle still answers: posting reports failure and the lookup
  // finds no window.
  EXPECT_FALSE(handle.run_on_main_thread([] {}));
  EXPECT_FALSE(handle.window_by_label("main"));
}

}  // namespace
}  // namespace hollet::runtime
