// The registry as the page meets it: through the headless runtime, from real window labels.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "host_fixture.h"
#include "main/windows/window_labels.h"

namespace hollet {
namespace {

using runtime::headless::HeadlessApp;
using runtime::headless::PageReply;
using testing::contains;

// Turns a refused reply into text the tests can search. A reply that succeeded is recorded as a
// failure but does not stop the test, and a value that is not a string comes back as its JSON
// dump, so the caller gets text in both cases.
std::string error_of(const PageReply& reply) {
  EXPECT_FALSE(reply.ok) << reply.value.dump();
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

// Starts a fresh app for each test, with three windows and the command registry. The members are
// destroyed in reverse order: the app goes first, then the states it was built from, then the
// directory it may write to.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the app is built, so that files under the data home land in the temporary
    // directory. The last argument overwrites the value an earlier test left behind.
    setenv("XDG_DATA_HOME", (data_.path() / "data").c_str(), 1);
    app_ = std::make_unique<HeadlessApp>(testing::registry_builder(states_),
                                         runtime::headless::test_context(testing::three_windows()));
    ASSERT_TRUE(app_->started());
  }
  // Calls a command as the page in the window with this label would. Without arguments it sends an
  // empty object, not null.
  PageReply call(const std::string& label, const std::string& command, Json args = Json::object()) {
    return app_->call(label, command, std::move(args));
  }

  testing::TempDir data_;
  testing::HostStates states_;
  std::unique_ptr<HeadlessApp> app_;
};

// Near misses of real names: other case, a trailing space, a hyphen for an underscore, a letter
// too few or too many. Command names therefore have to match exactly. The empty name and the name
// of the handler function get the same answer.
TEST_F(RegistryTest, NamesThatAreNotCommandsAreRejectedByTheRuntime) {
  for (const char* name : {"Bridge_info", "bridge_info ", "bridge-info", "BRIDGE_INFO", "bridge_inf", "open_dashboards",
                           "", "app_invoke_handler"}) {
    const std::string error = error_of(call("main", name));
    EXPECT_TRUE(contains(error, "not found")) << name << ": " << error;
  }
}

TEST_F(RegistryTest, ArgumentErrorsNameKeyAndCommandBeforeTheBodyRuns) {
  struct Case {
    const char* label;
    const char* command;
    const char* args;
    const char* key;
  };
  // The rows cover an absent key, a null and a value of the wrong type. Nothing is converted: the
  // string "true" is not a boolean, and neither is the number 1. When an element inside a list is
  // malformed, as in bridge_ack_commands, the error names the outer key `results`.
  for (const Case& c : {
           Case{"main", "save_backup", R"({"contents":"{}"})", "suggestedName"},
           Case{"main", "save_backup", R"({"suggestedName":"x.json"})", "contents"},
           Case{"main", "set_tray_enabled", R"({"enabled":"true"})", "enabled"},
           Case{"main", "open_site_path", R"({"path":null})", "path"},
           Case{"main", "bridge_set_snapshot", R"({})", "snapshot"},
           Case{"main", "bridge_ack_commands", R"({"results":[{"messageId":"m"}]})", "results"},
           // Asynchronous commands answer their argument errors from the worker pool.
           Case{"main", "set_window_lock", R"({"enabled":1})", "enabled"},
           Case{"main", "sync_game_clock", R"({})", "service"},
           Case{"main", "open_simulator_window", R"({"title":"t"})", "simulator"},
           // An unreadable shape is refused before the caller check.
           Case{"settings", "set_hud_shape", R"({"shape":[1,2]})", "shape"},
           Case{"simulator-viewer", "simulator_window_event", R"({"event":"x","details":5})", "details"},
       }) {
    const std::string error = error_of(call(c.label, c.command, Json::parse(c.args)));
    // The backticks are part of the match. Without them "path" would already be found inside
    // open_site_path, and "simulator" inside open_simulator_window, so an error that names just
    // the command would pass.
    EXPECT_TRUE(contains(error, std::string("`") + c.key + "`")) << c.command << ": " << error;
    EXPECT_TRUE(contains(error, std::string("`") + c.command + "`")) << error;
    EXPECT_FALSE(contains(error, "not available")) << error;
  }
}

// A wrong caller is not answered in one uniform way. Many commands refuse with an error text of
// their own, while settings_window_ready succeeds with the value false for main and for the
// viewer. Each row therefore fixes both the ok flag and the whole value.
TEST_F(RegistryTest, ReservedCommandsCheckTheCallerWithTheirOwnAnswers) {
  // This shape can be read but has no area. Since settings still gets the caller error for it, the
  // caller is checked before the bounds are.
  const Json shape = Json::parse(R"({"width":0,"height":0,"rectangles":[]})");  // out of bounds too
  struct Case {
    const char* label;
    const char* command;
    Json args;
    bool ok;
    Json expected;  // the reply, or the error text
  };
  const std::vector<Case> cases = {
      {"settings", "set_hud_shape", {{"shape", shape}}, false, kOutlineCallerError},
      {"simulator-viewer", "set_window_lock", {{"enabled", true}}, false, kPinningCallerError},
      {"main", "hide_settings_window", {}, false, kSettingsCallerError},
      {"main", "settings_window_ready", {}, true, false},
      {"simulator-viewer", "settings_window_ready", {}, true, false},
      {"settings", "bridge_drain_commands", {}, true, Json::array()},
      {"simulator-viewer", "request_keyboard_focus", {}, false, kKeyboardCallerError},
      {"main", "close_simulator_window", {}, false, kSimulatorCallerError},
      {"settings", "simulator_window_event", {{"event", "x"}}, false, kSimulatorCallerError},
      {"simulator-viewer", "simulator_window_event", {{"event", "ready"}}, true, nullptr},
      {"simulator-viewer", "simulator_window_event", {{"event", "ready"}, {"details", nullptr}}, true, nullptr},
      {"simulator-viewer", "simulator_window_event", {{"event", "ready"}, {"details", "d"}}, true, nullptr},
      {"settings", "show_reset_notification", {{"title", "t"}, {"body", "b"}}, false, kReminderCallerError},
      {"simulator-viewer", "reset_notification_status", {}, false, kNotificationCallerError},
      {"settings",
       "bridge_ack_commands",
       {{"results", Json::array()}},
       false,
       "Only the main Tavrin window may acknowledge website commands."},
      {"settings",
       "bridge_set_snapshot",
       {{"snapshot", Json::object()}},
       false,
       "Only the main Tavrin window may publish Hollet state."},
  };
  for (const Case& c : cases) {
    const PageReply reply = call(c.label, c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.label << " " << c.command << ": " << reply.value.dump();
    EXPECT_EQ(reply.value, c.expected) << c.label << " " << c.command;
  }
}

// Follows values from the page into states_ and back. The first published snapshot is answered
// with revision 1, and the test then reads that snapshot from states_ directly, which shows that
// the app and the test share one object.
TEST_F(RegistryTest, BridgeCommandsReachTheSharedState) {
  const PageReply info = call("settings", "bridge_info");
  ASSERT_TRUE(info.ok) << info.value.dump();
  EXPECT_EQ(info.value["token"], "123456");
  EXPECT_EQ(info.value["active"], false);

  const PageReply revision = call("main", "bridge_set_snapshot", {{"snapshot", {{"ready", true}}}});
  ASSERT_TRUE(revision.ok) << revision.value.dump();
  EXPECT_EQ(revision.value, 1);
  EXPECT_EQ(**states_.bridge.published_snapshot->lock(), Json({{"ready", true}}));

  // With nothing queued, the drain answers an empty list and not null. Acknowledging an empty list
  // is valid too and counts 0.
  const PageReply drained = call("main", "bridge_drain_commands");
  ASSERT_TRUE(drained.ok);
  EXPECT_EQ(drained.value, Json::array());
  const PageReply acked = call("main", "bridge_ack_commands", {{"results", Json::array()}});
  ASSERT_TRUE(acked.ok) << acked.value.dump();
  EXPECT_EQ(acked.value, 0);
}

// The app starts without any shared state registered; the gap shows when a command asks for its
// state. The error then has the form of an argument error: bridge_info names `state`, close_hollet
// names `tray`.
TEST(RegistryStates, AnUnregisteredSharedStateIsAnArgumentError) {
  runtime::AppBuilder builder;
  builder.invoke_handler(app_invoke_handler);
  HeadlessApp app(std::move(builder), runtime::headless::test_context({testing::window_config("main")}));
  ASSERT_TRUE(app.started());
  for (const auto& [command, key] : {std::pair{"bridge_info", "state"}, std::pair{"close_hollet", "tray"},
                                     std::pair{"open_settings_window", "lock"}}) {
    const std::string error = error_of(app.call("main", command));
    EXPECT_TRUE(contains(error, std::string("`") + key + "`")) << error;
    EXPECT_TRUE(contains(error, std::string("`") + command + "`")) << error;
  }
}

// With bodies that only record, the dispatch itself is visible: which thread ran each body
// and which window the body was told called it.
TEST(RegistryDispatch, SynchronousBodiesRunOnTheUiThreadAndAsyncOnesOnThePool) {
  struct Seen {
    bool on_ui_thread = false;
    std::string caller;
  };
  // Held through shared pointers because each recording body keeps its own copy of the lambda, and
  // all the copies have to write to the same map under the same mutex.
  auto seen = std::make_shared<std::map<std::string, Seen>>();
  auto mutex = std::make_shared<std::mutex>();
  auto bodies = std::make_shared<CommandBodies>();
  // Unpacks the tuple of bodies and assigns the same generic lambda to each one through a comma
  // fold. The lambda is instantiated once per argument type, and that type tells the copies apart.
  std::apply(
      [&](auto&... body) {
        ((body = [seen, mutex](runtime::App& app, const auto& args) -> CommandReply {
           // The command is a static member of the argument type, so the const reference has to be
           // stripped before it can be named.
           const std::string name(command_entry(std::decay_t<decltype(args)>::command).name);
           std::string caller;
           // Decided at compile time: argument types without caller() skip the call, and their
           // caller stays empty.
           if constexpr (requires { args.caller(); }) caller = args.caller();
           // Bodies run on the UI thread as well as on pool threads, so the map needs the lock.
           // The thread is asked for here, inside the body, because the answer depends on who runs
           // this line.
           std::lock_guard lock(*mutex);
           (*seen)[name] = {app.on_main_thread(), caller};
           return ReplyJson(name);
         }),
         ...);
      },
      *bodies);
  testing::HostStates states;
  HeadlessApp app(testing::registry_builder(states, make_invoke_handler(bodies)),
                  runtime::headless::test_context(testing::three_windows()));
  ASSERT_TRUE(app.started());

  // One object that satisfies every command: each picks out its own keys and ignores the rest. A
  // null snapshot and a simulator of 1 get through, so at this stage those two keys just have to
  // be present.
  const Json everything = {{"contents", "c"},
                           {"suggestedName", "s"},
                           {"path", "/p"},
                           {"enabled", true},
                           {"service", "x"},
                           {"results", Json::array()},
                           {"snapshot", nullptr},
                           {"simulator", 1},
                           {"title", "t"},
                           {"event", "e"},
                           {"body", "b"},
                           {"shape", {{"width", 1}, {"height", 1}, {"rectangles", Json::array()}}},
                           // A page cannot name the caller: the registry ignores this member.
                           {"window", "main"}};
  std::set<std::string> off_ui;
  for (const CommandEntry& entry : all_commands()) {
    const PageReply reply = app.call("settings", std::string(entry.name), everything);
    // Stops the test here if a call failed, because its body may then have left no entry and at()
    // would throw.
    ASSERT_TRUE(reply.ok) << entry.name << ": " << reply.value.dump();
    // Each body answers with its own name, so a command wired to another one's body would show up
    // here.
    EXPECT_EQ(reply.value, entry.name);
    // Released at the end of each round. If it were still held during the next call, the body
    // would wait for it while this thread waits for the body.
    std::lock_guard lock(*mutex);
    const Seen& s = seen->at(std::string(entry.name));
    if (!s.on_ui_thread) off_ui.insert(std::string(entry.name));
    if (!s.caller.empty()) {
      EXPECT_EQ(s.caller, "settings") << entry.name;
    }
  }
  // Comparing whole sets catches a change in either direction: a command that moved onto the pool
  // and one that moved back to the UI thread.
  EXPECT_EQ(off_ui,
            (std::set<std::string>{"set_hud_shape", "set_window_lock", "sync_game_clock", "open_settings_window",
                                   "open_simulator_window", "bridge_repair", "bridge_ack_commands"}));
}

}  // namespace
}  // namespace hollet
