// The viewer window's three commands through the headless runtime: what a record must be to
// open it, how the window is built and revealed, how the record reaches the page, and who may
// close it.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "main/windows/simulator_window.h"
#include "main/windows/window_labels.h"

namespace hollet {
namespace {

using runtime::headless::HeadlessApp;
using runtime::headless::PageReply;

// A complete record that the command accepts, built anew on each call so that a test can change
// its copy. The fraction in selectedCount lets a test see that numbers are passed on unrounded.
Json simulator() {
  return Json::parse(R"({
    "id": "sim-1", "title": "Crit build", "type": "kelthar",
    "entityRef": {"schemaVersion":1,"kind":"simulator","id":"sim-1","region":"global","patchVersion":"2.4"},
    "url": "https://norvessa.example/build-planner#share=abc_DEF-1",
    "path": "/build-planner#share=abc_DEF-1",
    "previewNodes": [{"cell":0,"grade":"none","selected":false},{"cell":224,"grade":"unique","selected":true}],
    "selectedCount": 2.5, "profileName": "Aria", "boardId": "board-7", "boardName": "Main board"
  })");
}

// Starts with main and settings but no viewer, so a viewer that exists was built by the command
// under test.
class SimulatorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (data_.path() / "data").c_str(), 1);
    app_ = std::make_unique<HeadlessApp>(
        testing::registry_builder(states_),
        runtime::headless::test_context({testing::window_config("main"), testing::window_config("settings")}));
    ASSERT_TRUE(app_->started());
    // One monitor whose work area fills it, which gives the centred position fixed numbers to be
    // checked against.
    app_->set_monitors(
        {runtime::Monitor{.name = "HDMI-1", .position = {0, 0}, .size = {1920, 1080}, .work_area = {0, 0, 1920, 1080}}},
        0);
  }
  // Opens a record from the main window. A null title is left out of the arguments altogether,
  // which is how a test sends a call without one.
  PageReply open(Json record, Json title = "Main board · Mage · Aria") {
    Json args = {{"simulator", std::move(record)}};
    if (!title.is_null()) args["title"] = std::move(title);
    return app_->call("main", "open_simulator_window", std::move(args));
  }
  // Waits for outstanding work first, because the open command runs on the pool. Empty when there
  // is no viewer. The record is a copy, so it has to be fetched again after each change.
  std::optional<runtime::headless::WindowRecord> viewer() {
    app_->wait_idle();
    return app_->window("simulator-viewer");
  }

  testing::TempDir data_;
  testing::HostStates states_;
  std::unique_ptr<HeadlessApp> app_;
};

TEST_F(SimulatorWindowTest, RefusedRecordsOpenNothing) {
  // Returns the valid record with one member changed, or removed when the value is null, so each
  // row differs from an accepted record in one place.
  auto with = [](const char* key, Json value) {
    Json record = simulator();
    if (value.is_null())
      record.erase(key);
    else
      record[key] = std::move(value);
    return record;
  };
  struct Case {
    Json record;
    const char* error;
  };
  // An unusable address and unusable data have different errors. The www host is refused here
  // although the check for new windows accepts it. An empty boardName is refused, while a record
  // without that member opens.
  const std::vector<Case> cases = {
      {Json::array(), "Invalid simulator URL"},
      {"https://norvessa.example/simulators/a", "Invalid simulator URL"},
      {with("url", nullptr), "Invalid simulator URL"},
      {with("url", 5), "Invalid simulator URL"},
      {with("url", "https://evil.example/build-planner#share=abc_DEF-1"), "Invalid simulator URL"},
      {with("url", "https://www.norvessa.example/build-planner#share=abc_DEF-1"), "Invalid simulator URL"},
      {with("title", std::string(101, 't')), "Invalid simulator data"},
      {with("entityRef", Json::parse(R"({"schemaVersion":1,"kind":"map","id":"sim-1"})")), "Invalid simulator data"},
      {with("boardName", ""), "Invalid simulator data"},
  };
  for (const Case& c : cases) {
    const PageReply reply = open(c.record);
    EXPECT_FALSE(reply.ok) << c.record.dump();
    EXPECT_EQ(reply.value, c.error) << c.record.dump();
  }
  // Checked after all the rows, so a viewer opened by any one of them would be found.
  EXPECT_FALSE(viewer());
}

// The title argument is required and must be text, but too long a one is cut and not refused. That
// differs from the title inside the record, where 101 characters are an error.
TEST_F(SimulatorWindowTest, TitleIsATextArgumentCutToOneHundredCharacters) {
  const PageReply missing = open(simulator(), nullptr);
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(testing::contains(missing.value.get<std::string>(), "`title`"));
  EXPECT_FALSE(open(simulator(), 7).ok);
  EXPECT_FALSE(viewer());

  std::string title;
  for (int i = 0; i < 150; ++i) title += i % 2 ? "·" : "a";  // two-byte characters count once
  ASSERT_TRUE(open(simulator(), title).ok);
  const std::string shown = viewer()->config.title;
  // The first 100 characters are 50 of one byte and 50 of two, so 150 bytes remain. A cut at 100
  // bytes would stop after about two thirds of them.
  EXPECT_EQ(shown, title.substr(0, 50 * 1 + 50 * 2));
}

TEST_F(SimulatorWindowTest, UnpinnedOpenBuildsAFocusedCentredViewerHoldingTheRecordFromItsFirstLoad) {
  Json record = simulator();
  record["absent"] = nullptr;  // absent names stay absent; a null member is passed on as it is
  record.erase("boardName");
  const PageReply reply = open(record);
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, nullptr);

  auto window = viewer();
  ASSERT_TRUE(window);
  const runtime::WindowConfig& config = window->config;
  EXPECT_EQ(config.page, "simulator-window.html");
  EXPECT_EQ(config.title, "Main board · Mage · Aria");
  EXPECT_EQ(window->inner_size, (runtime::PhysicalSize{620, 760}));
  // Centred in the work area: (1920 - 620) / 2 = 650 and (1080 - 760) / 2 = 160.
  EXPECT_EQ(window->position, (runtime::PhysicalPosition{650, 160}));
  EXPECT_EQ(config.min_size, (runtime::PhysicalSize{500, 620}));
  EXPECT_FALSE(config.decorations);
  EXPECT_FALSE(config.shadow);
  EXPECT_TRUE(config.transparent);
  EXPECT_TRUE(config.resizable);
  // The window is configured without focus and has it further down, so the focus comes from the
  // reveal and not from the creation.
  EXPECT_FALSE(config.focused);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focusable);
  EXPECT_FALSE(window->always_on_top);
  EXPECT_TRUE(window->focused);
  // No script was run in the page afterwards: the record travels in the initialization script,
  // which is there before the page's own code.
  EXPECT_TRUE(window->scripts.empty());
  // Members in key order, compact, numbers as written.
  EXPECT_EQ(config.initialization_script, "window.__HOLLET_SIMULATOR__ = Object.freeze(" + record.dump() + ");");
  // Shows the key order: "absent" comes first although it was added last, and boardId follows
  // directly.
  EXPECT_TRUE(testing::contains(*config.initialization_script, R"({"absent":null,"boardId":"board-7",)"));
  EXPECT_TRUE(testing::contains(*config.initialization_script, R"("selectedCount":2.5,)"));
}

TEST_F(SimulatorWindowTest, PinnedOpenStaysOnTopWithoutTakingTheFocus) {
  // Pinning is read from the shared state when the window opens, so it is set before the call.
  states_.lock->enabled = true;
  // Main gets the focus first, so that the end of the test can show it was not taken away.
  app_->set_focused("main", true);
  ASSERT_TRUE(open(simulator()).ok);
  auto window = viewer();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->always_on_top);
  EXPECT_FALSE(window->focusable);
  EXPECT_FALSE(window->focused);
  EXPECT_TRUE(app_->window("main")->focused);
}

TEST_F(SimulatorWindowTest, SecondOpenUpdatesTheRecordAndRevealsTheSameWindow) {
  ASSERT_TRUE(open(simulator()).ok);
  // The id tells a window that was reused from a new one under the same label.
  const std::uint64_t first = viewer()->id;

  // The player pins, then opens another simulator while the game has the focus.
  states_.lock->enabled = true;
  app_->set_focused("simulator-viewer", false);
  app_->set_focused("main", true);
  Json second = simulator();
  // Markup and quotes in the record check that it reaches the script as data and cannot end the
  // literal early.
  second["title"] = "</script><b>\"quoted\"</b>";
  second["boardName"] = "Alt's \"board\"";
  ASSERT_TRUE(open(second, "Another title").ok);

  auto record = viewer();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, first);
  // The second title is not applied: the window keeps the one it was built with, and just the
  // record changes.
  EXPECT_EQ(record->config.title, "Main board · Mage · Aria");
  EXPECT_TRUE(record->always_on_top);
  // A pinned viewer is shown again without being activated, so the game keeps its focus.
  EXPECT_EQ(record->shown_without_activation, 1u);
  EXPECT_FALSE(record->focused);
  ASSERT_EQ(record->scripts.size(), 1u);
  const std::string& script = record->scripts[0];
  // The record is stored first and then handed to the page's setter. The optional call does
  // nothing when the page has not defined that function, and the stored record is still there to
  // be read.
  EXPECT_EQ(script, "window.__HOLLET_SIMULATOR__ = Object.freeze(" + second.dump() +
                        "); window.__HOLLET_SET_SIMULATOR__?.(window.__HOLLET_SIMULATOR__);");
  // The record is one JSON literal: the quote is escaped, and "</script>" is inert outside markup.
  EXPECT_TRUE(testing::contains(script, R"("title":"</script><b>\"quoted\"</b>")"));
  // The init script still holds the first record, for reloads.
  EXPECT_EQ(record->config.initialization_script, simulator_init_script(simulator().dump()));

  // Unpinned, the reveal shows and focuses it.
  states_.lock->enabled = false;
  // Each further open runs one more script in the same page, hence two by the end. The pin is read
  // again as well, so the window leaves the top.
  ASSERT_TRUE(open(simulator()).ok);
  record = viewer();
  EXPECT_FALSE(record->always_on_top);
  EXPECT_TRUE(record->focused);
  EXPECT_EQ(record->scripts.size(), 2u);
}

TEST_F(SimulatorWindowTest, OnlySimulatorWindowsMayCloseThemselvesOrReport) {
  ASSERT_TRUE(open(simulator()).ok);
  for (const char* label : {"main", "settings"}) {
    EXPECT_EQ(app_->call(label, "close_simulator_window").value, kSimulatorCallerError) << label;
    EXPECT_EQ(app_->call(label, "simulator_window_event", {{"event", "x"}}).value, kSimulatorCallerError);
  }
  // The refused close calls left the viewer in place.
  EXPECT_TRUE(viewer());

  // Three forms of details are accepted: absent, JSON null, and text with control characters. An
  // optional that holds null is not empty, so the null is really sent as a member.
  for (std::optional<Json> details :
       {std::optional<Json>(), std::optional<Json>(nullptr), std::optional<Json>("line\nbreak \x01")}) {
    Json args = {{"event", "preview-rendered"}};
    if (details) args["details"] = *details;
    const PageReply reply = app_->call("simulator-viewer", "simulator_window_event", args);
    EXPECT_TRUE(reply.ok) << args.dump();
    // Compares the raw reply text, so the page receives a JSON null and not an empty reply.
    EXPECT_EQ(reply.text, "null");
  }

  // The viewer closes itself and still gets its answer.
  const PageReply closed = app_->call("simulator-viewer", "close_simulator_window");
  EXPECT_TRUE(closed.ok);
  EXPECT_EQ(closed.value, nullptr);
  EXPECT_FALSE(viewer());

  // The next open builds a new viewer.
  ASSERT_TRUE(open(simulator()).ok);
  EXPECT_TRUE(viewer());
}

// The hyphen belongs to the prefix: "simulator-" with nothing after it qualifies, "simulator" does
// not.
TEST_F(SimulatorWindowTest, AnyLabelStartingWithThePrefixCountsAsASimulatorWindow) {
  auto app = app_->app();
  for (const char* label : {"simulator-", "simulator-other"})
    ASSERT_TRUE(app.create_window(testing::window_config(label)));
  ASSERT_TRUE(app.create_window(testing::window_config("simulator")));
  EXPECT_TRUE(app_->call("simulator-", "simulator_window_event", {{"event", "e"}}).ok);
  EXPECT_EQ(app_->call("simulator", "close_simulator_window").value, kSimulatorCallerError);
  EXPECT_TRUE(app_->call("simulator-other", "close_simulator_window").ok);
  app_->wait_idle();
  // The close acts on the caller's own window: the one that asked is gone, and the refused one is
  // still open.
  EXPECT_FALSE(app_->window("simulator-other"));
  EXPECT_TRUE(app_->window("simulator"));
}

}  // namespace
}  // namespace hollet
