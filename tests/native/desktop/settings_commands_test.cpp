// The commands of the clock, reminders, start at login and the settings window, called as
// the pages would call them, against the headless runtime. No session bus is reachable
// here, so notifications answer "in-app".
#include <gtest/gtest.h>

#include <cstdlib>

#include "../host/host_fixture.h"
#include "main/windows/window_labels.h"

namespace hollet {
namespace {

using runtime::headless::HeadlessApp;
using runtime::headless::PageReply;

// Starts a fresh app for each test with only the main and simulator-viewer windows; the settings
// window has to come from its command. The environment is set before the app is built, so data,
// config and the unreachable bus address all point into the temporary folder.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_.path() / "no-bus").string()).c_str(), 1);
    app_ = std::make_unique<HeadlessApp>(
        testing::registry_builder(states_),
        runtime::headless::test_context({testing::window_config("main"), testing::window_config("simulator-viewer")}));
    ASSERT_TRUE(app_->started());
  }
  PageReply call(const std::string& label, const std::string& command, Json args = Json::object()) {
    return app_->call(label, command, std::move(args));
  }
  // Opens the window as the main page would, then waits until the app is idle, so that callers
  // look at the result only after the opening has been carried out.
  void open_settings() {
    const PageReply opened = call("main", "open_settings_window");
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    app_->wait_idle();
  }

  testing::TempDir dir_;
  // Must outlive app_, whose registry is built from it; members are destroyed in reverse order.
  testing::HostStates states_;
  std::unique_ptr<HeadlessApp> app_;
};

TEST_F(SettingsCommandsTest, TheSettingsWindowIsBuiltHiddenShownByItsPageAndDestroyedOnClose) {
  open_settings();
  auto window = app_->window("settings");
  ASSERT_TRUE(window.has_value());
  const runtime::WindowConfig& config = window->config;
  EXPECT_EQ(config.title, "Zorvel Hollet Settings");
  EXPECT_EQ(config.page, "index.html");
  EXPECT_EQ(std::make_pair(config.width, config.height), std::make_pair(620u, 700u));
  EXPECT_EQ(config.min_size, (runtime::PhysicalSize{500, 620}));
  EXPECT_TRUE(config.center && config.resizable && config.transparent);
  EXPECT_FALSE(config.decorations || config.shadow || config.focused);
  EXPECT_FALSE(window->visible);
  EXPECT_TRUE(window->focusable);
  EXPECT_FALSE(window->always_on_top);

  // Only the settings page itself may reveal its window. The call from main is answered with
  // false, not an error, and the window stays hidden.
  EXPECT_EQ(call("main", "settings_window_ready").value, false);
  EXPECT_FALSE(app_->window("settings")->visible);
  EXPECT_EQ(call("settings", "settings_window_ready").value, true);
  app_->wait_idle();
  window = app_->window("settings");
  EXPECT_TRUE(window->visible && window->focused);

  // A second opening reveals the same window instead of building another.
  const auto id = window->id;
  open_settings();
  EXPECT_EQ(app_->window("settings")->id, id);

  // A refused caller leaves the window in place, so the settings page can still close it below.
  EXPECT_EQ(call("main", "hide_settings_window").value, kSettingsCallerError);
  EXPECT_TRUE(call("settings", "hide_settings_window").ok);
  app_->wait_idle();
  // The window is gone and not just invisible, although the command is named hide.
  EXPECT_FALSE(app_->window("settings").has_value());
}

TEST_F(SettingsCommandsTest, WhilePinnedTheSettingsWindowStaysOnTopAndNeverTakesTheFocus) {
  // Set directly on the shared state before the window is built, so the pinned behaviour must
  // already apply to a new window.
  states_.lock->enabled = true;
  open_settings();
  EXPECT_TRUE(call("settings", "settings_window_ready").ok);
  app_->wait_idle();
  auto window = app_->window("settings");
  EXPECT_TRUE(window->visible && window->always_on_top);
  EXPECT_FALSE(window->focusable || window->focused);
  open_settings();
  // Opening again while pinned brings the window up without activating it, so the user's current
  // window keeps the focus.
  EXPECT_EQ(app_->window("settings")->shown_without_activation, 1u);
  EXPECT_FALSE(app_->window("settings")->focused);
}

TEST_F(SettingsCommandsTest, ReminderNotificationsCheckCallerAndLengthsAndFallBackWithoutAServer) {
  // The settings window must exist here because the last case calls from it.
  open_settings();
  // Tells characters from bytes: 120 of these take 360 bytes and are accepted, while 121 are
  // refused, so the title limit counts characters.
  const std::string three_bytes = "\xea\xb0\x80";  // one character of three bytes
  std::string title_120, title_121;
  for (int i = 0; i < 120; ++i) title_120 += three_bytes;
  title_121 = title_120 + three_bytes;
  const Json in_app = {{"mode", "in-app"}, {"reason", "unavailable"}};
  struct Case {
    const char* label;
    std::string title;
    std::string body;
    Json expected;
  };
  // The limits are tried on both sides: a body of 500 passes and 501 fails, and an empty title or
  // body is refused as well. The last case has valid text, so its error can come only from the
  // calling window.
  const Case cases[] = {
      {"main", title_120, std::string(500, 'b'), in_app},
      {"main", title_121, "b", "Invalid reset notification"},
      {"main", "", "b", "Invalid reset notification"},
      {"main", "t", "", "Invalid reset notification"},
      {"main", "t", std::string(501, 'b'), "Invalid reset notification"},
      {"settings", "t", "b", kReminderCallerError},
  };
  for (const Case& c : cases) {
    const PageReply reply = call(c.label, "show_reset_notification", {{"title", c.title}, {"body", c.body}});
    EXPECT_EQ(reply.value, c.expected) << c.title.size() << " " << c.body.size();
  }
  const PageReply status = call("main", "reset_notification_status");
  EXPECT_EQ(status.text, R"({"mode":"in-app","reason":"unavailable"})");
  // Asking for the status has its own caller check with its own error text, apart from the one for
  // sending.
  EXPECT_EQ(call("simulator-viewer", "reset_notification_status").value, kNotificationCallerError);
}

TEST_F(SettingsCommandsTest, StartupAndClockCommandsAnswerThroughTheTable) {
  // The viewer window may read the startup status; the changes below are made from main.
  EXPECT_EQ(call("simulator-viewer", "startup_status").text, R"({"enabled":false,"locked":false,"source":"registry"})");
  EXPECT_EQ(call("main", "set_startup_enabled", {{"enabled", true}}).text,
            R"({"enabled":true,"locked":false,"source":"registry"})");
  // Confirms that the command reached the real entry file under the XDG_CONFIG_HOME set in SetUp.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "config" / "autostart" / "zorvel-hollet.desktop"));
  EXPECT_EQ(call("main", "set_startup_enabled", {{"enabled", false}}).value["enabled"], false);
  // A capital letter or a leading space is not corrected to make a name pass; these get the same
  // refusal as an empty name or "custom".
  for (const char* service : {"Korea", " korea", "", "custom"})
    EXPECT_EQ(call("main", "sync_game_clock", {{"service", service}}).value,
              "Automatic clock sync is available only for official services.");
}

}  // namespace
}  // namespace hollet
