// Page calls end to end through the headless backend: the handler sees the caller's real
// window, replies and errors reach the page, unknown names are refused, async replies come
// back from the worker pool, only the app's own top-level pages may call, and the
// runtime's own operations pass the permission table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_support.h"

namespace hollet::runtime {
namespace {

using headless::HeadlessApp;
using testing::main_window;
using testing::small_table;

// Written by the handler and read by the test, hence the mutex. One call adds one entry to each
// vector, so equal positions belong to the same call.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;  // command, window label
  std::vector<Json> args;
};

// Builds an app whose handler logs each call and then picks a kind of reply by command name.
// Returning true claims the command; returning false makes the runtime answer that it was not
// found. So even unknown names appear in the log.
AppBuilder echo_builder(std::shared_ptr<Seen> seen) {
  AppBuilder builder;
  builder.invoke_handler([seen](App& app, Invoke& invoke) {
    {
      // The lock sits in its own block so that it is released before a reply is sent and the test
      // thread can read the log.
      std::lock_guard lock(seen->mutex);
      seen->calls.emplace_back(invoke.command, invoke.window.label());
      seen->args.push_back(invoke.args);
    }
    if (invoke.command == "echo") {
      invoke.responder.resolve(invoke.args);
      return true;
    }
    if (invoke.command == "fail") {
      invoke.responder.reject("Only the main window may update its outline");
      return true;
    }
    if (invoke.command == "ordered") {
      // ordered_json keeps the order of insertion, token first. An object sorted by key would put
      // "active" in front, which the comparison of the raw text would catch.
      nlohmann::ordered_json record;
      record["token"] = "123456";
      record["active"] = true;
      record["connected"] = false;
      invoke.responder.resolve_ordered(record);
      return true;
    }
    if (invoke.command == "bad_text") {
      // This text would close a call and begin another if it were pasted into a script as it
      // stands. The runtime has to find that it is not JSON and send an error instead.
      invoke.responder.resolve_text("1); alert(1");
      return true;
    }
    if (invoke.command == "async") {
      // The responder is moved into the task because the Invoke ends with the handler, and a
      // responder that dies unanswered rejects the call. The lambda is mutable since captures are
      // const otherwise.
      app.spawn_async([responder = std::move(invoke.responder)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        responder.resolve(Json{{"from", "pool"}});
      });
      return true;
    }
    if (invoke.command == "dropped") return true;  // the Invoke (and its responder) dies unanswered
    return false;
  });
  return builder;
}

TEST(PageCalls, RepliesValuesErrorsAndRefusesUnknownNames) {
  auto seen = std::make_shared<Seen>();
  HeadlessApp app(echo_builder(seen), headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());

  auto echo = app.call("main", "echo", {{"text", "héllo"}, {"n", 3}});
  EXPECT_TRUE(echo.ok);
  EXPECT_EQ(echo.value, (Json{{"text", "héllo"}, {"n", 3}}));

  auto fail = app.call("main", "fail");
  EXPECT_FALSE(fail.ok);
  EXPECT_EQ(fail.value, "Only the main window may update its outline");

  auto ordered = app.call("main", "ordered");
  ASSERT_TRUE(ordered.ok);
  // Compares the reply's text, not its parsed value: two objects with the same members in another
  // order would still be equal once parsed.
  EXPECT_EQ(ordered.text, R"({"token":"123456","active":true,"connected":false})");

  auto bad = app.call("main", "bad_text");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "command bad_text produced a reply that is not JSON");

  // Names must match exactly. A different case, a trailing space or an added hyphen each lead to
  // the same refusal, which quotes the name as it was sent.
  for (const std::string name : {"Echo", "echo ", "ec-ho", "nothing"}) {
    auto reply = app.call("main", name);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.value, "command " + name + " not found") << name;
  }

  // The responder's end supplies this error, so a page waiting on a forgotten command gets an
  // answer instead of waiting forever.
  auto dropped = app.call("main", "dropped");
  EXPECT_FALSE(dropped.ok);
  EXPECT_EQ(dropped.value, "command dropped was dropped without a reply");
}

TEST(PageCalls, AsyncRepliesComeBackFromThePool) {
  auto seen = std::make_shared<Seen>();
  HeadlessApp app(echo_builder(seen), headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  std::vector<std::future<headless::PageReply>> replies;
  // All eight calls are started before any is awaited, so several replies can be pending at once.
  for (int i = 0; i < 8; ++i) replies.push_back(app.call_async("main", "async"));
  for (auto& reply : replies) {
    // Waiting with a limit before get() turns a lost reply into a failed test instead of a blocked
    // one.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto value = reply.get();
    EXPECT_TRUE(value.ok);
    EXPECT_EQ(value.value, (Json{{"from", "pool"}}));
  }
}

TEST(PageCalls, CallerIsTheWindowNotTheMessage) {
  auto seen = std::make_shared<Seen>();
  AppBuilder builder = echo_builder(seen);
  HeadlessApp app(std::move(builder), headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  WindowConfig settings = main_window();
  // The copy differs from the main window in its label alone, so nothing but the label can tell
  // the two callers apart.
  settings.label = "settings";
  ASSERT_TRUE(app.app().create_window(settings));

  // A "window" member in the arguments changes nothing about who called.
  auto reply = app.call("settings", "echo", {{"window", "main"}});
  ASSERT_TRUE(reply.ok);
  std::lock_guard lock(seen->mutex);
  ASSERT_EQ(seen->calls.size(), 1u);
  EXPECT_EQ(seen->calls[0], (std::pair<std::string, std::string>{"echo", "settings"}));
}

TEST(PageCalls, OnlyTheAppsOwnTopFramesMayCall) {
  auto seen = std::make_shared<Seen>();
  HeadlessApp app(echo_builder(seen), headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());

  // Each refused call has one thing wrong: a web address, the app's own scheme with another host,
  // and the right page but not as the top frame, which is what the last argument says.
  auto remote = app.call_async("main", "echo", {}, "https://norvessa.example/hollet");
  auto lookalike = app.call_async("main", "echo", {}, "zorvel://apps.example/index.html");
  auto frame = app.call_async("main", "echo", {}, "zorvel://app/index.html", false);
  auto local = app.call("main", "echo", {{"ok", true}});
  EXPECT_TRUE(local.ok);
  // Lets the posted messages be handled first, so that the waits of zero length below mean dropped
  // and not merely still queued.
  app.wait_idle();
  // The refused messages were dropped without an answer and never reached the handler.
  EXPECT_EQ(remote.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(lookalike.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(frame.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->calls.size(), 1u);
}

TEST(PageCalls, MalformedMessagesAndLoneSurrogates) {
  auto seen = std::make_shared<Seen>();
  HeadlessApp app(echo_builder(seen), headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());

  // post_raw sends the text as written. The number behind it is the id under which the reply is
  // awaited and must equal the "id" in the message.
  auto not_object_args = app.post_raw("main", R"({"id":900,"cmd":"echo","args":[1,2]})", 900).get();
  EXPECT_FALSE(not_object_args.ok);
  EXPECT_EQ(not_object_args.value, "command arguments must be an object");

  auto no_command = app.post_raw("main", R"({"id":901,"args":{}})", 901).get();
  EXPECT_FALSE(no_command.ok);

  // A lone surrogate in a text argument reads as U+FFFD; the pair stays a pair.
  auto lone =
      app.post_raw("main", R"({"id":902,"cmd":"echo","args":{"a":"x\ud800y","b":"\ud83d\ude00","c":"\udc00"}})", 902)
          .get();
  ASSERT_TRUE(lone.ok);
  // EF BF BD is U+FFFD in UTF-8. The hex escape ends before the y because y is no hex digit; a
  // letter from a to f there would be read as part of it.
  EXPECT_EQ(lone.value["a"], "x\xEF\xBF\xBDy");
  // The pair d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, which is F0 9F 98 80 in
  // UTF-8.
  EXPECT_EQ(lone.value["b"], "\xF0\x9F\x98\x80");
  EXPECT_EQ(lone.value["c"], "\xEF\xBF\xBD");

  // Missing args means an empty object.
  auto bare = app.post_raw("main", R"({"id":903,"cmd":"echo"})", 903).get();
  ASSERT_TRUE(bare.ok);
  EXPECT_EQ(bare.value, Json::object());
}

// The three windows get different answers from the small table: each may start a drag, just main
// may change always-on-top, and none may hide itself.
TEST(PageCalls, RuntimeOperationsPassThePermissionTable) {
  auto seen = std::make_shared<Seen>();
  HeadlessApp app(echo_builder(seen), headless::test_context({main_window()}, small_table()));
  ASSERT_TRUE(app.started());
  WindowConfig settings = main_window();
  settings.label = "settings";
  ASSERT_TRUE(app.app().create_window(settings));
  WindowConfig viewer = main_window();
  viewer.label = "simulator-viewer";
  ASSERT_TRUE(app.app().create_window(viewer));

  EXPECT_TRUE(app.call("main", "plugin:window|start_dragging").ok);
  EXPECT_TRUE(app.call("settings", "plugin:window|start_dragging").ok);
  EXPECT_TRUE(app.call("simulator-viewer", "plugin:window|start_dragging").ok);
  EXPECT_TRUE(app.call("main", "plugin:window|set_always_on_top", {{"value", true}}).ok);

  auto refused = app.call("settings", "plugin:window|set_always_on_top", {{"value", true}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "plugin:window|set_always_on_top not allowed on window \"settings\"");
  for (const char* label : {"main", "settings", "simulator-viewer"})
    EXPECT_FALSE(app.call(label, "plugin:window|hide").ok) << label;

  auto size = app.call("main", "plugin:window|inner_size");
  ASSERT_TRUE(size.ok);
  EXPECT_EQ(size.value, (Json{{"width", 620}, {"height", 760}}));

  // The state of the windows is read only once queued work is done. Then the refused calls must
  // have left no trace: settings is not on top and main is still visible after its refused hide.
  app.wait_idle();
  EXPECT_EQ(app.window("main")->drags, 1u);
  EXPECT_TRUE(app.window("main")->always_on_top);
  EXPECT_FALSE(app.window("settings")->always_on_top);
  EXPECT_TRUE(app.window("main")->visible);
  EXPECT_EQ(app.window("simulator-viewer")->drags, 1u);
  // None of these reached the application's handler.
  std::lock_guard lock(seen->mutex);
  EXPECT_TRUE(seen->calls.empty());
}

TEST(PageCalls, EachBuiltInQueryAnswersWithItsOwnValue) {
  // Grants main the set core:default, resolved against the runtime's own manifests, so the queries
  // are allowed here without the small table.
  std::vector<Capability> capabilities{{"main", {"main"}, {}, true, {"core:default"}}};
  HeadlessApp app(AppBuilder{}, headless::test_context({main_window()},
                                                       *resolve_capabilities(core_plugin_manifests(), capabilities)));
  ASSERT_TRUE(app.started());
  // Width and height differ, so a swapped pair would show. The headless window has no frame, which
  // is why the inner and outer sizes are expected to be equal.
  app.resize("main", {333, 222});
  app.set_focused("main", true);
  app.wait_idle();
  // The test does not choose the position, so it is taken from the backend's record and compared
  // with what the page is told.
  const auto record = app.window("main").value();
  const Json position{{"x", record.position.x}, {"y", record.position.y}};

  const std::vector<std::pair<const char*, Json>> cases{
      {"plugin:window|inner_size", {{"width", 333}, {"height", 222}}},
      {"plugin:window|outer_size", {{"width", 333}, {"height", 222}}},
      {"plugin:window|inner_position", position},
      {"plugin:window|outer_position", position},
      {"plugin:window|scale_factor", 1.0},
      {"plugin:window|is_visible", true},
      {"plugin:window|is_focused", true},
      {"plugin:window|is_maximized", false},
      {"plugin:window|is_minimized", false},
      {"plugin:window|is_always_on_top", false},
      {"plugin:window|title", "Test HUD"},
      {"plugin:window|get_all_windows", Json::array({"main"})},
      {"plugin:app|version", "0.0.1"},
      {"plugin:app|name", "Test"},
      {"plugin:app|identifier", "app.example.test"},
  };
  for (const auto& [command, expected] : cases) {
    auto reply = app.call("main", command);
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value;
    EXPECT_EQ(reply.value, expected) << command;
  }
  auto monitor = app.call("main", "plugin:window|current_monitor");
  ASSERT_TRUE(monitor.ok);
  EXPECT_EQ(monitor.value["name"], "HEADLESS-1");
  EXPECT_EQ(monitor.value["workArea"]["size"], (Json{{"width", 1920}, {"height", 1040}}));
}

}  // namespace
}  // namespace hollet::runtime
