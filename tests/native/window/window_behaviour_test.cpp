// The HUD window commands as the page meets them: the outline, pinning and the keyboard
// hand-off through the registry, plus reveal and the start-up steps, on the headless runtime
// (windows are records; the test plays the window manager and makes platform steps fail).
#include <gtest/gtest.h>

#include "../host/host_fixture.h"
#include "hud_shape/hud_shape.h"
#include "main/shell/setup.h"
#include "main/windows/window_labels.h"
#include "window_interaction/window_interaction.h"

namespace hollet {
namespace {

using runtime::ShapeRect;
using runtime::headless::HeadlessApp;
using runtime::headless::PageReply;

constexpr std::uint32_t kWidth = 620;
constexpr std::uint32_t kHeight = 760;

std::vector<runtime::WindowConfig> windows() {
  auto list = testing::three_windows();
  list[0].width = kWidth;
  list[0].height = kHeight;
  return list;
}

Json shape_json(std::int32_t width, std::int32_t height, const std::vector<std::array<int, 4>>& rects) {
  Json list = Json::array();
  for (auto& r : rects) list.push_back({{"left", r[0]}, {"top", r[1]}, {"right", r[2]}, {"bottom", r[3]}});
  return {{"shape", {{"width", width}, {"height", height}, {"rectangles", list}}}};
}

class WindowBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (data_.path() / "data").c_str(), 1);
    runtime::AppBuilder builder = testing::registry_builder(states_);
    builder.on_window_event(hud_shape::on_window_event);
    app_ = std::make_unique<HeadlessApp>(std::move(builder), runtime::headless::test_context(windows()));
    ASSERT_TRUE(app_->started());
  }
  PageReply call(const std::string& label, const std::string& command, Json args = Json::object()) {
    return app_->call(label, command, std::move(args));
  }
  runtime::headless::WindowRecord record(const std::string& label) { return *app_->window(label); }

  testing::TempDir data_;
  testing::HostStates states_;
  std::unique_ptr<HeadlessApp> app_;
};

// The bounds of a shape, read against a client area of exactly that size where it is valid.
TEST(HudOutlineBounds, SizesCountsAndRectanglesAreCheckedInclusively) {
  struct Case {
    HudShape shape;
    bool valid;
  };
  const InputRect one{0, 0, 1, 1};
  const std::vector<Case> cases = {
      {{32768, 32768, {one}}, true},
      {{1, 1, {one}}, true},
      {{0, 10, {one}}, false},
      {{10, 0, {one}}, false},
      {{32769, 10, {one}}, false},
      {{10, 32769, {one}}, false},
      {{10, 10, {}}, false},
      {{10, 10, std::vector<InputRect>(7, one)}, true},
      {{10, 10, std::vector<InputRect>(8, one)}, false},
      {{10, 10, {{0, 0, 10, 10}}}, true},   // touching the right and bottom edges
      {{10, 10, {{0, 0, 11, 10}}}, false},  // past the right edge
      {{10, 10, {{0, 0, 10, 11}}}, false},  // past the bottom edge
      {{10, 10, {{-1, 0, 5, 5}}}, false},
      {{10, 10, {{0, -1, 5, 5}}}, false},
      {{10, 10, {{5, 0, 5, 5}}}, false},                // zero width
      {{10, 10, {{0, 5, 5, 5}}}, false},                // zero height
      {{10, 10, {{0, 0, 5, 5}, {6, 6, 4, 8}}}, false},  // a later rectangle inverted
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(hud_shape::outline_is_valid(cases[i].shape), cases[i].valid) << "case " << i;
}

TEST_F(WindowBehaviourTest, OutlineIsAppliedOnceAndOnlyAtTheClientSize) {
  const Json shape = shape_json(kWidth, kHeight, {{58, 0, 620, 760}, {0, 86, 58, 140}});
  const PageReply first = call("main", "set_hud_shape", shape);
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value, true);
  EXPECT_EQ(record("main").shape, (std::vector<ShapeRect>{{58, 0, 620, 760}, {0, 86, 58, 140}}));
  EXPECT_EQ(record("main").shape_sets, 1u);

  // The same outline again: true without touching the window.
  EXPECT_EQ(call("main", "set_hud_shape", shape).value, true);
  EXPECT_EQ(record("main").shape_sets, 1u);

  // One pixel off the client size (a resize under way): false, region unchanged.
  for (auto [w, h] : {std::pair{kWidth + 1, kHeight}, std::pair{kWidth, kHeight - 1}}) {
    const PageReply off = call("main", "set_hud_shape", shape_json(w, h, {{0, 0, 10, 10}}));
    ASSERT_TRUE(off.ok) << off.value.dump();
    EXPECT_EQ(off.value, false);
  }
  EXPECT_EQ(record("main").shape_sets, 1u);

  // After the window grew, the page's new measurement is taken.
  app_->resize("main", {700, 800});
  EXPECT_EQ(call("main", "set_hud_shape", shape_json(700, 800, {{58, 0, 700, 800}})).value, true);
  EXPECT_EQ(record("main").shape, (std::vector<ShapeRect>{{58, 0, 700, 800}}));
}

TEST_F(WindowBehaviourTest, ARealizedAgainWindowGetsItsOutlineAgain) {
  const Json shape = shape_json(kWidth, kHeight, {{58, 0, 620, 760}});
  ASSERT_EQ(call("main", "set_hud_shape", shape).value, true);
  app_->unrealize("main");
  app_->wait_idle();
  ASSERT_FALSE(record("main").shape.has_value());
  EXPECT_EQ(call("main", "set_hud_shape", shape).value, true);
  EXPECT_EQ(record("main").shape, (std::vector<ShapeRect>{{58, 0, 620, 760}}));
  EXPECT_EQ(record("main").shape_sets, 2u);
}

TEST_F(WindowBehaviourTest, OutlineRefusalsAndFailuresAreReported) {
  // The caller is checked before the bounds; the bounds before any window work.
  EXPECT_EQ(call("settings", "set_hud_shape", shape_json(0, 0, {})).value, kOutlineCallerError);
  EXPECT_EQ(call("simulator-viewer", "set_hud_shape", shape_json(kWidth, kHeight, {{0, 0, 1, 1}})).value,
            kOutlineCallerError);
  EXPECT_EQ(call("main", "set_hud_shape", shape_json(kWidth, kHeight, {})).value, "Invalid Hollet outline");
  EXPECT_EQ(call("main", "set_hud_shape", shape_json(kWidth, kHeight, {{0, 0, 621, 10}})).value,
            "Invalid Hollet outline");
  EXPECT_EQ(record("main").shape_sets, 0u);

  // A region the platform refuses is an error, and is not remembered: the next try sets it.
  const Json shape = shape_json(kWidth, kHeight, {{0, 0, 100, 100}});
  app_->fail_operation("main", "set_shape", "Could not apply the Hollet outline");
  const PageReply refused = call("main", "set_hud_shape", shape);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Could not apply the Hollet outline");
  app_->fail_operation("main", "set_shape", "");
  EXPECT_EQ(call("main", "set_hud_shape", shape).value, true);
  EXPECT_EQ(record("main").shape_sets, 1u);

  app_->fail_operation("main", "native_handle", "the window has no X11 handle");
  EXPECT_EQ(call("main", "set_hud_shape", shape).value, "the window has no X11 handle");
}

TEST_F(WindowBehaviourTest, PinningSwitchesEveryOpenWindowAndRecordsTheFlagFirst) {
  for (bool pinned : {true, false, true}) {
    const PageReply reply = call("main", "set_window_lock", {{"enabled", pinned}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, nullptr);
    EXPECT_EQ(states_.lock->enabled.load(), pinned);
    app_->wait_idle();
    for (const char* label : {"main", "simulator-viewer", "settings"}) {
      const auto r = record(label);
      EXPECT_EQ(r.always_on_top, pinned) << label;
      EXPECT_EQ(r.focusable, !pinned) << label;
      EXPECT_TRUE(r.non_activating) << label;
    }
  }

  // From another window: refused, nothing touched.
  EXPECT_EQ(call("settings", "set_window_lock", {{"enabled", false}}).value, kPinningCallerError);
  EXPECT_TRUE(states_.lock->enabled.load());
  EXPECT_EQ(call("main", "set_window_lock", {{"enabled", "yes"}}).ok, false);
  EXPECT_TRUE(states_.lock->enabled.load());
}

TEST_F(WindowBehaviourTest, APinningFailureStopsAtItsWindowAndKeepsTheNewFlag) {
  app_->fail_operation("simulator-viewer", "install_non_activating_input",
                       "Could not configure non-activating window input");
  const PageReply reply = call("main", "set_window_lock", {{"enabled", true}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Could not configure non-activating window input");
  EXPECT_TRUE(states_.lock->enabled.load());
  app_->wait_idle();
  EXPECT_TRUE(record("main").always_on_top);
  EXPECT_TRUE(record("simulator-viewer").always_on_top);  // its steps ran up to the failure
  EXPECT_FALSE(record("settings").always_on_top);         // the window after it is untouched
  EXPECT_TRUE(record("settings").focusable);
}

TEST_F(WindowBehaviourTest, KeyboardHandOffFocusesAPinnedWindowOnlyForMainAndSettings) {
  ASSERT_TRUE(call("main", "set_window_lock", {{"enabled", true}}).ok);
  app_->set_focused("simulator-viewer", true);
  app_->wait_idle();
  ASSERT_FALSE(record("main").focused);

  EXPECT_EQ(call("simulator-viewer", "request_keyboard_focus").value, kKeyboardCallerError);
  const PageReply granted = call("main", "request_keyboard_focus");
  ASSERT_TRUE(granted.ok) << granted.value.dump();
  EXPECT_EQ(granted.value, nullptr);
  app_->wait_idle();
  EXPECT_TRUE(record("main").focused);
  EXPECT_FALSE(record("main").focusable);  // still non-activating for the next click
}

TEST_F(WindowBehaviourTest, RevealShowsPinnedWindowsWithoutActivation) {
  runtime::App app = app_->app();
  auto window = app.window_by_label("settings");
  ASSERT_TRUE(window);
  app_->set_focused("settings", false);
  app_->wait_idle();

  ASSERT_TRUE(window_interaction::reveal_window(app, *window, true).has_value());
  EXPECT_EQ(record("settings").shown_without_activation, 1u);
  EXPECT_FALSE(record("settings").focused);

  ASSERT_TRUE(window_interaction::reveal_window(app, *window, false).has_value());
  app_->wait_idle();
  EXPECT_TRUE(record("settings").visible);
  EXPECT_TRUE(record("settings").focused);

  app_->fail_operation("settings", "show_without_activation", "the window no longer exists");
  EXPECT_EQ(window_interaction::reveal_window(app, *window, true).error(), "the window no longer exists");
}

// The program's start-up steps for the HUD window reach the platform; a refusal is their
// error text, which start-up turns into its fatal report (see the start-up tests).
TEST(HudStartUp, MainGetsResizeBoundariesAndNonActivatingInput) {
  testing::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  testing::HostStates states;
  runtime::AppBuilder builder = testing::registry_builder(states);
  SetupSteps steps = default_setup_steps();
  steps.spawn_bridge_thread = [](runtime::App&, bridge::BridgeState) { return std::expected<void, std::string>{}; };
  builder.setup([state = states.bridge, steps](runtime::App& app) {
    return setup_app(app, state, steps, [](std::string_view) {});
  });
  HeadlessApp app(std::move(builder), runtime::headless::test_context({testing::window_config("main")}));
  ASSERT_TRUE(app.started());
  EXPECT_TRUE(app.window("main")->resize_boundaries);
  EXPECT_TRUE(app.window("main")->non_activating);

  auto main = app.app().window_by_label("main");
  app.fail_operation("main", "configure_resize_boundaries", "Could not configure HUD resize boundaries");
  app.fail_operation("main", "install_non_activating_input", "Could not configure non-activating window input");
  EXPECT_EQ(steps.configure_hud_resize_boundaries(*main).error(), "Could not configure HUD resize boundaries");
  EXPECT_EQ(steps.install_non_activating_input(*main).error(), "Could not configure non-activating window input");
}

}  // namespace
}  // namespace hollet
