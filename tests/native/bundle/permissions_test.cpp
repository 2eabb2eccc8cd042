// The resolved permission table and what it means for each window's page, checked through
// the runtime with the program's own context: "main" gets the core default sets plus close,
// always on top, dragging and resize dragging; "settings" and "simulator-viewer" only
// dragging; hiding is granted to no window; the program's own commands pass everywhere.
#include <gtest/gtest.h>

#include "bundle/app_context.h"
#include "runtime/headless/headless_app.h"

namespace hollet::bundle {
namespace {

using runtime::Json;

// Pins the whole table, so granting or withdrawing a permission in the configuration shows up as a
// changed count. The total agrees with the counts per plugin below: 8 + 4 + 5 + 22 + 8 + 1 + 12 +
// 4 + 32 = 96.
TEST(CommandPermissions, ResolvedTableHasTheGrantedKeysOnly) {
  auto context = create_app_context(embedded_assets());
  ASSERT_TRUE(context);
  auto& table = context->authority->table();
  EXPECT_EQ(table.allowed.size(), 96u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.check_app_commands);

  std::map<std::string, int> per_plugin;
  for (auto& [key, grants] : table.allowed) {
    // Counts by the part before the bar: "plugin:window|close" adds one to "plugin:window".
    per_plugin[key.substr(0, key.find('|'))]++;
    // Stops before grants[0] is read from an empty list.
    ASSERT_GE(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_TRUE(grants[0].local_origin);
    EXPECT_FALSE(grants[0].scope);
    // Dragging is the one command granted twice: first to "main", then to the two other windows
    // together. The order matters, since index 0 is checked above and index 1 below.
    EXPECT_EQ(grants.size(), key == "plugin:window|start_dragging" ? 2u : 1u) << key;
  }
  // Comparing whole maps also catches a plugin that appears or vanishes, which the total alone
  // could hide if another count moved the other way.
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"plugin:app", 8},
                                                    {"plugin:event", 4},
                                                    {"plugin:image", 5},
                                                    {"plugin:menu", 22},
                                                    {"plugin:path", 8},
                                                    {"plugin:resources", 1},
                                                    {"plugin:tray", 12},
                                                    {"plugin:webview", 4},
                                                    {"plugin:window", 32}}));
  EXPECT_EQ(table.allowed.at("plugin:window|start_dragging")[1].windows,
            (std::vector<std::string>{"settings", "simulator-viewer"}));
  // These names lie close to granted ones. For instance, toggle_maximize is refused although
  // internal_toggle_maximize is granted, so a lookup by partial name would be wrong.
  for (const char* refused :
       {"plugin:window|hide", "plugin:window|show", "plugin:window|set_focus", "plugin:window|set_position",
        "plugin:webview|create_webview_window", "plugin:app|app_hide", "plugin:window|toggle_maximize"})
    EXPECT_FALSE(table.allowed.contains(refused)) << refused;
  for (const char* granted : {"plugin:window|internal_toggle_maximize", "plugin:event|listen",
                              "plugin:app|runtime_version", "plugin:window|close"})
    EXPECT_TRUE(table.allowed.contains(granted)) << granted;
}

TEST(CommandPermissions, EachWindowMayCallWhatItsCapabilityGrants) {
  auto context = create_app_context(embedded_assets());
  ASSERT_TRUE(context);
  // The handler captures this list and the mutex by reference, so both are declared before the app
  // and outlive it. The handler and the final check both take the lock.
  std::vector<std::string> own_calls;
  std::mutex mutex;
  runtime::AppBuilder builder;
  builder.invoke_handler([&](runtime::App&, runtime::Invoke& invoke) {
    // Returning false tells the runtime that this handler did not take the command; true goes with
    // an answer already given through the responder.
    if (invoke.command != "bridge_drain_commands") return false;
    std::lock_guard lock(mutex);
    own_calls.push_back(invoke.window.label());
    invoke.responder.resolve(Json::array());
    return true;
  });
  runtime::headless::HeadlessApp app(std::move(builder), std::move(*context));
  ASSERT_TRUE(app.started());
  // The configuration declares "main" alone, so the other two windows are created here before any
  // call is made in their name. Their label is all that is set, and it is what the grants name.
  for (const char* label : {"settings", "simulator-viewer"}) {
    runtime::WindowConfig config;
    config.label = label;
    ASSERT_TRUE(app.app().create_window(config));
  }

  struct Case {
    std::string label;
    std::string command;
    Json args;
    bool allowed;
  };
  // The order is part of the test: the program's own command is called from the three windows in
  // the order that own_calls is compared with at the end. Commands with arguments carry valid
  // ones, so a refusal is not due to bad input.
  const std::vector<Case> cases{
      {"main", "plugin:window|start_dragging", Json::object(), true},
      {"settings", "plugin:window|start_dragging", Json::object(), true},
      {"simulator-viewer", "plugin:window|start_dragging", Json::object(), true},
      {"main", "plugin:window|start_resize_dragging", {{"direction", "NorthEast"}}, true},
      {"settings", "plugin:window|start_resize_dragging", {{"direction", "North"}}, false},
      {"main", "plugin:window|set_always_on_top", {{"value", true}}, true},
      {"settings", "plugin:window|set_always_on_top", {{"value", true}}, false},
      {"simulator-viewer", "plugin:window|set_always_on_top", {{"value", true}}, false},
      {"main", "plugin:window|hide", Json::object(), false},
      {"settings", "plugin:window|hide", Json::object(), false},
      {"simulator-viewer", "plugin:window|show", Json::object(), false},
      {"simulator-viewer", "plugin:window|internal_toggle_maximize", Json::object(), false},
      {"main", "plugin:event|listen", {{"event", "bridge-command-ready"}}, true},
      {"settings", "plugin:event|listen", {{"event", "zorvel://resized"}}, false},
      {"main", "bridge_drain_commands", Json::object(), true},
      {"settings", "bridge_drain_commands", Json::object(), true},
      {"simulator-viewer", "bridge_drain_commands", Json::object(), true},
  };
  for (auto& c : cases) {
    // The reply shows whether the call passed; the window states read after the loop show whether
    // it had its effect, or none when refused.
    auto reply = app.call(c.label, c.command, c.args);
    EXPECT_EQ(reply.ok, c.allowed) << c.label << " " << c.command << ": " << reply.value.dump();
  }
  // Lets pending work finish before the window states are read, as a reply alone need not mean
  // that the window has already changed.
  app.wait_idle();
  auto main = *app.window("main");
  // One permitted drag gives exactly 1; a call carried out twice would show here.
  EXPECT_EQ(main.drags, 1u);
  EXPECT_EQ(main.resize_drags, std::vector<runtime::ResizeDirection>{runtime::ResizeDirection::NorthEast});
  EXPECT_TRUE(main.always_on_top);
  EXPECT_TRUE(main.visible);  // the refused hide changed nothing
  auto settings = *app.window("settings");
  EXPECT_EQ(settings.drags, 1u);
  // The refused resize and always-on-top calls from "settings" must leave no trace, not merely
  // return an error.
  EXPECT_TRUE(settings.resize_drags.empty());
  EXPECT_FALSE(settings.always_on_top);
  EXPECT_TRUE(settings.visible);
  EXPECT_FALSE(app.window("simulator-viewer")->maximized);
  std::lock_guard lock(mutex);
  EXPECT_EQ(own_calls, (std::vector<std::string>{"main", "settings", "simulator-viewer"}));
}

}  // namespace
}  // namespace hollet::bundle
