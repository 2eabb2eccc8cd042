// The window-event hook and the second-start callback, against headless windows.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "main/windows/main_window.h"

namespace hollet {
namespace {

using runtime::headless::HeadlessApp;

TEST(MainWindowEvents, ClosingAnotherWindowLeavesTheProgramRunningClosingMainEndsItWithZero) {
  testing::TempDir dir;  // closing main saves its placement there
  // The folder is declared before the application, so it is destroyed after it and still exists
  // while closing main writes there. The variable is set for the whole process and is not
  // restored.
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  HeadlessApp app(runtime::AppBuilder{}.on_window_event(on_main_window_event),
                  runtime::headless::test_context(testing::three_windows()));
  ASSERT_TRUE(app.started());
  app.request_close("settings");
  app.wait_idle();
  EXPECT_FALSE(app.window("settings").has_value());
  EXPECT_FALSE(app.result(std::chrono::milliseconds(200)).has_value()) << "still running";

  app.request_close("main");
  auto result = app.result();
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  // The outer value says that the program ended, the inner one that it ended without an error, and
  // the last dereference gives the exit code.
  EXPECT_EQ(**result, 0);
}

TEST(MainWindowEvents, ASecondStartShowsRestoresAndFocusesMain) {
  HeadlessApp app(runtime::AppBuilder{}, runtime::headless::test_context(testing::three_windows()));
  ASSERT_TRUE(app.started());
  runtime::App handle = app.app();
  ASSERT_TRUE(handle.window_by_label("main")->hide());
  app.wait_idle();
  // Confirming that main is hidden first ensures that the visibility seen later comes from the
  // callback.
  ASSERT_FALSE(app.window("main")->visible);

  // The lambda is mutable because a captured copy would otherwise be const inside it.
  ASSERT_TRUE(handle.run_on_main_thread([handle]() mutable { on_second_instance(handle, {"--x"}, "/"); }));
  app.wait_idle();
  const auto main = app.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);
  EXPECT_FALSE(app.window("settings")->focused);
}

}  // namespace
}  // namespace hollet
