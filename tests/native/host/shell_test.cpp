// The native shell's commands through the registry on headless windows: website links with a
// recording launcher, closing to the tray or quitting, the tray's menu and clicks, and the
// tray setting.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "main/commands/command_bodies.h"
#include "main/shell/bridge_wiring.h"
#include "main/shell/website_links.h"
#include "main/windows/main_window.h"
#include "main/windows/tray.h"
#include "main/windows/window_placement.h"
#include "runtime/open_uri.h"
#include "runtime/web_process_environment.h"

#include <thread>

namespace hollet {
namespace {

using runtime::headless::HeadlessApp;

// Two length limits apply, both counted in bytes. An ordinary path may have 500, and a share link,
// which is the prefix followed by characters such as "Ab-9_z", may have 8192. Once a "." follows
// the prefix, the path counts as ordinary and the limit is 500 again.
TEST(WebsiteLinks, PathChecksAtEveryLimit) {
  const std::string share = std::string(kShareLinkPrefix);
  // The slash is included in the count: ordinary(500) is "/" plus 499 letters, exactly at the
  // limit.
  auto ordinary = [](std::size_t bytes) { return "/" + std::string(bytes - 1, 'a'); };
  struct Case {
    std::string path;
    bool ok;
  };
  // The literal with the accented letters is split because a hex escape would otherwise take the
  // following "e" as another digit. The last row passes a length of 4 so that the string keeps its
  // NUL byte and the "b" behind it.
  const Case cases[] = {
      {"/", true},
      {"/wiki/Ashen Blade?tab=drops#top", true},
      {"/wiki/\xc3\xa9p\xc3\xa9"
       "e \"quoted\"",
       true},
      {ordinary(500), true},
      {ordinary(501), false},
      {share, true},
      {share + "Ab-9_z", true},
      {share + std::string(8192 - share.size(), 'x'), true},
      {share + std::string(8193 - share.size(), 'x'), false},  // then an ordinary path over 500
      {share + ".x", true},                                    // not a share link, short enough
      {share + "." + std::string(500 - share.size() - 1, 'x'), true},
      {share + "." + std::string(501 - share.size() - 1, 'x'), false},
      {"", false},
      {"//evil.example/x", false},
      {"hollet", false},
      {"https://evil.example", false},
      {"/a\\b", false},
      {"\\", false},
      {"/a\nb", false},
      {"/a\x7f", false},
      {"/a\xc2\x85", false},  // U+0085
      {std::string("/a\0b", 4), false},
  };
  // Prints at most 60 bytes of the path, since some cases are more than 8000 bytes long.
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_site_path(c.path), c.ok) << c.path.substr(0, 60) << " (" << c.path.size() << " bytes)";
}

// Runs the default command bodies with just the browser launcher replaced, and with the window
// handler and the tray wired in, so a click, a menu choice or a close request has its real
// effects.
class ShellTest : public ::testing::Test {
 protected:
  // Some tests call this again to restart the app. The directory and states_ survive such a
  // restart, so a saved placement and the tray flag carry over unless the test resets them.
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    auto bodies = std::make_shared<CommandBodies>(
        default_command_bodies([this](const std::string& url) -> std::expected<void, std::string> {
          // Looked up on each launch, so a test can make launches fail after the app has started.
          // A refused launch is not recorded in launched_.
          if (launch_error_) return std::unexpected(*launch_error_);
          launched_.push_back(url);
          return {};
        }));
    auto builder = testing::registry_builder(states_, make_invoke_handler(bodies));
    builder.on_window_event(on_main_window_event);
    builder.setup([](runtime::App& app) { return build_tray(app); });
    app_ = std::make_unique<HeadlessApp>(std::move(builder), runtime::headless::test_context(testing::three_windows()));
    ASSERT_TRUE(app_->started());
  }

  // The data home set in SetUp, then a directory named after the app's identifier. The tests use
  // the presence of this file as the sign that a placement was saved.
  std::filesystem::path placement_file() const {
    return dir_.path() / "data" / "app.example.test" / kPlacementFileName;
  }
  // Waits for the app to end. The outer layer is empty if it has not ended, the inner one holds no
  // value if it ended with an error. Both give -1, which cannot be mistaken for the clean exit
  // code 0.
  int exit_code() {
    auto result = app_->result();
    return result && result->has_value() ? **result : -1;
  }
  // Waits up to 100 ms for a result, so a quit that is already under way has time to show.
  bool still_running() { return !app_->result(std::chrono::milliseconds(100)).has_value(); }

  testing::TempDir dir_;
  testing::HostStates states_;
  std::vector<std::string> launched_;
  std::optional<std::string> launch_error_;
  // Declared last so that it is destroyed first: the launcher inside it writes to launched_ and
  // reads launch_error_ through the captured fixture.
  std::unique_ptr<HeadlessApp> app_;
};

TEST_F(ShellTest, LinksOpenOriginPlusPathAsOneAddressOrAreRefused) {
  EXPECT_TRUE(app_->call("settings", "open_dashboard").ok);
  const std::string path = "/build-planner#share=abc_DEF-1";
  EXPECT_TRUE(app_->call("main", "open_site_path", {{"path", path}}).ok);
  auto refused = app_->call("main", "open_site_path", {{"path", "//evil.example"}});
  EXPECT_EQ(refused.value, kInvalidSitePath);
  // Two launches for three calls: the refused path never reached the launcher. The assertion also
  // protects the indexing below.
  ASSERT_EQ(launched_.size(), 2u);
  const std::string origin(website_origin());
  EXPECT_TRUE(origin.starts_with("https://"));
  EXPECT_EQ(launched_[0], origin + "/hollet");
  EXPECT_EQ(launched_[1], origin + path);

  // From here on the launcher refuses, and its text has to reach the page unchanged.
  launch_error_ = "could not start xdg-open: No such file or directory";
  auto failed = app_->call("main", "open_dashboard");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, *launch_error_);
}

TEST_F(ShellTest, TrayIsBuiltWithItsMenuAndFollowsTheSetting) {
  auto tray = app_->tray("main");
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->tooltip, "Zorvel Hollet");
  ASSERT_EQ(tray->menu.size(), 3u);
  EXPECT_EQ(tray->menu[0].id, "tray-show");
  EXPECT_EQ(tray->menu[0].text, "Show Tavrin");
  EXPECT_EQ(tray->menu[1].id, "tray-hide");
  EXPECT_EQ(tray->menu[1].text, "Hide Tavrin");
  EXPECT_EQ(tray->menu[2].id, "tray-quit");
  EXPECT_EQ(tray->menu[2].text, "Quit");
  // The left button is kept free of the menu because releasing it over the icon reveals the main
  // window.
  EXPECT_FALSE(tray->menu_on_left_click);
  EXPECT_TRUE(tray->visible);

  // The command answers with the setting now in force. The icon and the shared flag both have to
  // follow, since the flag helps decide what closing the main window does.
  EXPECT_EQ(app_->call("main", "set_tray_enabled", {{"enabled", false}}).value, false);
  EXPECT_FALSE(app_->tray("main")->visible);
  EXPECT_FALSE(states_.tray->enabled);
  EXPECT_EQ(app_->call("settings", "set_tray_enabled", {{"enabled", false}}).value, false);  // same value again
  EXPECT_EQ(app_->call("settings", "set_tray_enabled", {{"enabled", true}}).value, true);
  EXPECT_TRUE(app_->tray("main")->visible);

  // Makes just the next tray operation fail. The flag must then stay as it was, or it would
  // disagree with the icon that is still showing.
  app_->fail_next_tray_operation("the tray host refused");
  auto failed = app_->call("main", "set_tray_enabled", {{"enabled", false}});
  EXPECT_EQ(failed.value, "the tray host refused");
  EXPECT_TRUE(states_.tray->enabled) << "a failed change keeps the flag";
  EXPECT_TRUE(app_->tray("main")->visible);

  // The text "false" is refused and not read as a boolean, so the flag does not change.
  auto mistyped = app_->call("main", "set_tray_enabled", {{"enabled", "false"}});
  EXPECT_FALSE(mistyped.ok);
  EXPECT_TRUE(states_.tray->enabled);
}

// With the tray enabled and shown, closing main hides it and the app goes on running. The test
// then follows each way back and forth: the close button, clicks on the icon and the menu items.
TEST_F(ShellTest, ClosingMainHidesItToAShownTrayAfterSavingItsPlacement) {
  app_->request_close("main");
  app_->wait_idle();
  ASSERT_TRUE(app_->window("main").has_value()) << "the close was cancelled";
  EXPECT_FALSE(app_->window("main")->visible);
  EXPECT_TRUE(std::filesystem::exists(placement_file()));
  EXPECT_TRUE(still_running());

  // "×" from main does the same; from settings it hides settings only.
  ASSERT_TRUE(app_->call("main", "close_hollet").ok);
  app_->call("settings", "set_tray_enabled", {{"enabled", true}});
  // Removes the file that closing main wrote, so that its absence further down says something
  // about closing settings.
  std::filesystem::remove(placement_file());
  EXPECT_EQ(app_->call("settings", "close_hollet").value, nullptr);
  app_->wait_idle();
  EXPECT_FALSE(app_->window("settings")->visible);
  EXPECT_FALSE(std::filesystem::exists(placement_file())) << "only main's placement is saved";

  // The tray brings it back: a left click released, the menu's show item.
  app_->tray_icon_event(
      "main",
      {runtime::TrayIconEventKind::Click, runtime::MouseButton::Left, runtime::MouseButtonState::Down, "main", {}});
  // Neither the left press before this nor this right release may reveal the window: both the
  // button and its state count.
  app_->tray_icon_event(
      "main",
      {runtime::TrayIconEventKind::Click, runtime::MouseButton::Right, runtime::MouseButtonState::Up, "main", {}});
  app_->wait_idle();
  EXPECT_FALSE(app_->window("main")->visible) << "only a released left button reveals";
  app_->tray_icon_event(
      "main",
      {runtime::TrayIconEventKind::Click, runtime::MouseButton::Left, runtime::MouseButtonState::Up, "main", {}});
  app_->wait_idle();
  EXPECT_TRUE(app_->window("main")->visible);
  EXPECT_TRUE(app_->window("main")->focused);

  app_->choose_tray_item("main", "tray-hide");
  app_->wait_idle();
  EXPECT_FALSE(app_->window("main")->visible);
  app_->choose_tray_item("main", "tray-show");
  app_->choose_tray_item("main", "Tray-Quit");  // ids compare exactly
  app_->wait_idle();
  // Still visible and running, so the item id in different case was not taken for the quit item.
  EXPECT_TRUE(app_->window("main")->visible);
  EXPECT_TRUE(still_running());
}

// Two reasons not to hide, the setting being off and the host being absent, each tried through
// both ways of closing. Hiding in these cases would leave no icon to bring the window back.
TEST_F(ShellTest, WithTheTrayOffOrNoTrayHostClosingMainQuitsWithZero) {
  struct Case {
    const char* name;
    bool setting;
    bool host;
    bool through_command;
  };
  for (const Case c : {Case{"setting off, window manager close", false, true, false},
                       Case{"setting off, close button", false, true, true},
                       Case{"no tray host, window manager close", true, false, false},
                       Case{"no tray host, close button", true, false, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    // The old app has to be gone before its directory is removed. Without this, the assignment in
    // SetUp would also build the new app while the old one still exists.
    app_.reset();
    // Clears the placement of the previous round, so the check at the end can be met just by this
    // one.
    std::filesystem::remove_all(dir_.path() / "data");
    SetUp();
    app_->set_tray_host(c.host);
    // Set in every round, even when true, because the flag in states_ outlives the restart.
    ASSERT_TRUE(app_->call("main", "set_tray_enabled", {{"enabled", c.setting}}).ok);
    if (c.through_command)
      app_->call_async("main", "close_hollet");
    else
      app_->request_close("main");
    // Waits until the app has ended, so the file check after it sees the final state.
    EXPECT_EQ(exit_code(), 0);
    EXPECT_TRUE(std::filesystem::exists(placement_file())) << "saved before leaving";
  }
}

TEST_F(ShellTest, QuitSavesThePlacementAndExitsEvenWithoutAMainWindow) {
  app_->choose_tray_item("main", "tray-quit");
  EXPECT_EQ(exit_code(), 0);
  EXPECT_TRUE(std::filesystem::exists(placement_file()));

  TearDown();
  app_.reset();
  // The data directory is kept this time, so the earlier placement file may still be there. That
  // is why the second half checks the exit code alone.
  SetUp();
  ASSERT_TRUE(app_->call("main", "set_tray_enabled", {{"enabled", false}}).ok);
  runtime::App handle = app_->app();
  // Destroys the window directly instead of requesting a close, on the UI thread. The app must
  // survive this, or there would be no tray item left to choose.
  ASSERT_TRUE(handle.run_on_main_thread([handle] { (void)handle.window_by_label("main")->destroy(); }));
  app_->wait_idle();
  app_->choose_tray_item("main", "tray-quit");
  EXPECT_EQ(exit_code(), 0);
}

// The steps that must not save come first, because the file stays once it is written. Losing focus
// on settings and gaining it on main leave no file; losing it on main does.
TEST_F(ShellTest, FocusLossOfMainSavesItsPlacementOtherWindowsDoNot) {
  app_->set_focused("settings", false);
  app_->wait_idle();
  EXPECT_FALSE(std::filesystem::exists(placement_file()));
  app_->set_focused("main", true);
  app_->wait_idle();
  EXPECT_FALSE(std::filesystem::exists(placement_file()));
  app_->set_focused("main", false);
  app_->wait_idle();
  EXPECT_TRUE(std::filesystem::exists(placement_file()));
}

}  // namespace
}  // namespace hollet

namespace hollet {
namespace {

// The real launcher: a recording xdg-open first on PATH receives the address as one argument,
// with the environment the program was started with.
TEST(BrowserLauncher, StartsXdgOpenWithTheAddressAsOneArgumentWithoutAShell) {
  testing::TempDir dir;
  const auto record = dir.path() / "args";
  const auto script = dir.path() / "xdg-open";
  // The script writes the argument count, the arguments and the variable to a temporary name and
  // then renames it. The test waits for the final name, so it cannot read a half-written record.
  testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"${HOLLET_TEST_WEB_ONLY-unset}\" > \"" +
                                  record.string() + ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() +
                                  "\"\n");
  // A variable meant for the web processes stays out of the browser's environment.
  runtime::set_for_web_processes("HOLLET_TEST_WEB_ONLY", "web");
  // The file needs its execute bit before it can be started as a program.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // The directory goes in front so that this script is found first. The rest of PATH stays because
  // the script itself needs mv.
  setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

  // A shell would split this at the space, drop the quotes and run the touch command. Passed as
  // one argument, it arrives byte for byte.
  const std::string url = "https://example.test/wiki/a b?q=\"x\";$(touch pwned)&y='z'#frag";
  ASSERT_TRUE(runtime::open_uri_in_browser(url));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The script runs in a process of its own, so its record appears some time after the launch
  // returns. The wait gives up after ten seconds and lets the comparison fail.
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::read_file(record), "1\n" + url + "\nunset\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));

  // PATH now holds this directory alone, so removing the script leaves no xdg-open to find, not
  // even one installed on the machine.
  setenv("PATH", dir.path().c_str(), 1);
  std::filesystem::remove(script);
  EXPECT_FALSE(runtime::open_uri_in_browser(url)) << "no xdg-open anywhere";
  // The environment belongs to the whole process, so later tests need the old value back.
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace hollet

namespace hollet {
namespace {

// A page's request for a new window leaves for the browser only with a website address.
TEST(NewWindowRequests, OnlyWebsiteAddressesGoToTheBrowser) {
  // The address has to start with this origin, or with its www form, and the host has to end
  // there: at the end of the text, a slash or a question mark. That is why
  // "norvessa.example.evil.test" and "norvessa.examplex" fail although they begin the same way.
  const std::string_view origin = "https://norvessa.example";
  const std::pair<const char*, bool> cases[] = {
      {"https://norvessa.example", true},
      {"https://norvessa.example/", true},
      {"https://norvessa.example/items/moss?x=1#top", true},
      {"https://www.norvessa.example/hollet", true},
      {"https://norvessa.example?q=1", true},
      {"https://norvessa.example.evil.test/", false},
      {"https://norvessa.examplex/", false},
      {"https://evil.test/?https://norvessa.example/", false},
      {"http://norvessa.example/", false},
      {"HTTPS://norvessa.example/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"zorvel://app/index.html", false},
      {"", false},
  };
  for (const auto& [uri, website] : cases) EXPECT_EQ(runtime::is_website_address(uri, origin), website) << uri;
  // An exact match is not enough when the origin itself is plain http.
  EXPECT_FALSE(runtime::is_website_address("http://plain.example/", "http://plain.example"));
}

}  // namespace
}  // namespace hollet
