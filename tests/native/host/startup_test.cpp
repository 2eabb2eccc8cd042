// Start-up as a whole: run_hollet over the headless runtime with recording steps, so the order,
// the fatal texts and exit codes, and the hand-over of a second start are seen from outside.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../support/temp_dir.h"
#include "host_fixture.h"
#include "main/shell/startup.h"

namespace hollet {
namespace {

using namespace std::chrono_literals;
using testing::contains;

// Collects what one run does, in order. The mutex covers both vectors, since steps and printed
// lines can come from different threads. The lambdas in parts() hold the Recorder through a
// shared_ptr, so it stays alive as long as any of them does.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> steps;
  std::vector<std::string> printed;
  void step(std::string name) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(name));
  }
  // Copies the list under the lock and leaves it in place, so calling it twice gives the same
  // steps twice. A run that must start from an empty list needs a new Recorder.
  std::vector<std::string> take_steps() {
    std::lock_guard lock(mutex);
    return steps;
  }
};

class StartupTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so each test points both variables at its own
  // temporary folder again. This keeps stored data and the single-start guard of one test away
  // from the next, and undoes what a test body changed.
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }

  // Parts whose steps all succeed and record themselves; placement restoring ends the run
  // with exit code 7 so a test can tell a full start from an early end.
  StartupParts parts(std::vector<runtime::WindowConfig> windows = {testing::window_config("main")}) {
    // Captured by value, so the parts keep writing to the Recorder that was current when they were
    // made. A test may put a new one in recorder_ before its next run without mixing the two.
    auto rec = recorder_;
    StartupParts p;
    // The generated code 000000 differs from the stored 654321 returned further down, so a
    // recorded token tells which of the two was in the state at that moment.
    p.generate_pairing_token = [rec] {
      rec->step("generate_pairing_token");
      return std::string("000000");
    };
    p.create_app_context = [rec, windows]() -> std::expected<runtime::ApplicationContext, std::string> {
      // pthread_getattr_np reports on the calling thread, so the size recorded is that of the
      // thread the step really runs on. The attributes it fills in must be destroyed afterwards.
      // The comparison becomes 1 or 0 in the text, so a smaller stack would record ":0" and fail
      // the order test.
      pthread_attr_t attributes;
      std::size_t stack = 0;
      pthread_getattr_np(pthread_self(), &attributes);
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
      rec->step("create_app_context stack>=8MiB:" + std::to_string(stack >= kStartupThreadStackBytes));
      return runtime::headless::test_context(windows);
    };
    p.make_backend = [] { return std::make_unique<runtime::headless::HeadlessBackend>(); };
    p.print = [rec](std::string_view line) {
      // Recorder::step() locks only for its own list, so printing takes the mutex itself. The line
      // arrives as a view and is stored as a string of its own.
      std::lock_guard lock(rec->mutex);
      rec->printed.emplace_back(line);
    };
    SetupSteps& s = p.steps;
    s.load_or_create_pairing_token = [rec](runtime::App&) -> std::expected<std::string, std::string> {
      rec->step("load_or_create_pairing_token");
      return "654321";
    };
    s.load_pending_commands = [rec](runtime::App&) -> std::expected<bridge::JsonList, std::string> {
      rec->step("load_pending_commands");
      return bridge::JsonList{Json{{"messageId", "m-1"}}};
    };
    // Two receipts against one pending command: if the lists were swapped on their way into the
    // state, the bridge step would record pending=2 receipts=1.
    s.load_command_receipts = [rec](runtime::App&) -> std::expected<bridge::JsonList, std::string> {
      rec->step("load_command_receipts");
      return bridge::JsonList{Json{{"messageId", "m-0"}}, Json{{"messageId", "m-00"}}};
    };
    s.spawn_bridge_thread = [rec](runtime::App&, bridge::BridgeState state) -> std::expected<void, std::string> {
      // The bridge starts only with the stored code and both lists in place.
      rec->step("spawn_bridge_thread token=" + **state.token->lock() +
                " pending=" + std::to_string((*state.pending_commands->lock())->size()) +
                " receipts=" + std::to_string((*state.command_receipts->lock())->size()));
      return {};
    };
    // Looks the states up through the app instead of receiving them, so the line shows what was
    // registered by then. The order test expects the tray enabled, the window lock off and the
    // same 654321 the bridge was given.
    s.build_tray = [rec](runtime::App& app) -> std::expected<void, std::string> {
      rec->step("build_tray tray=" + std::to_string(app.state<TraySettings>()->enabled.load()) +
                " lock=" + std::to_string(app.state<WindowLockState>()->enabled.load()) +
                " registered token=" + **app.state<bridge::BridgeState>()->token->lock());
      return {};
    };
    s.configure_hud_resize_boundaries = [rec](const runtime::Window& w) -> std::expected<void, std::string> {
      rec->step("configure_hud_resize_boundaries " + w.label());
      return {};
    };
    s.install_non_activating_input = [rec](const runtime::Window& w) -> std::expected<void, std::string> {
      rec->step("install_non_activating_input " + w.label());
      return {};
    };
    s.restore_window_placement = [rec](runtime::App& app,
                                       const runtime::Window& w) -> std::expected<void, std::string> {
      rec->step("restore_window_placement " + w.label());
      // Nothing else in these default parts asks the loop to end. A test that replaces this step,
      // or whose windows never reach it, has to call app.exit itself or run_hollet keeps running.
      app.exit(7);
      return {};
    };
    return p;
  }

  testing::TempDir dir_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(StartupTest, SetupRunsItsStepsInOrderAfterTheContextIsBuiltOnItsOwnThread) {
  EXPECT_EQ(run_hollet(parts()), 7);
  // Comparing the whole list catches a missing, doubled or swapped step alike. It also fixes that
  // the state is filled before the bridge starts, and that the tray comes before the window steps.
  EXPECT_EQ(recorder_->take_steps(), (std::vector<std::string>{
                                         "generate_pairing_token",
                                         "create_app_context stack>=8MiB:1",
                                         "load_or_create_pairing_token",
                                         "load_pending_commands",
                                         "load_command_receipts",
                                         "spawn_bridge_thread token=654321 pending=1 receipts=2",
                                         "build_tray tray=1 lock=0 registered token=654321",
                                         "configure_hud_resize_boundaries main",
                                         "install_non_activating_input main",
                                         "restore_window_placement main",
                                     }));
  EXPECT_TRUE(recorder_->printed.empty());
}

TEST_F(StartupTest, AFailingStepEndsStartUpWith101AndItsTextOnOneLine) {
  struct Case {
    const char* step;
    std::string error;
    std::size_t steps_run;  // recorded steps before the failing one, generator and context included
  };
  // The count grows with the place of the failing step, which does not record itself because it is
  // replaced. For "tray" the six are the generator, the context, the token, the pending list, the
  // receipts and the bridge.
  const std::vector<Case> cases = {
      {"token", "Could not read or persist the pairing code: Permission denied", 2},
      {"pending", "Could not restore pending website commands: broken", 3},
      {"receipts", "receipts unreadable", 4},
      {"tray", "no tray host", 6},
      {"resize", "no native window", 7},
      {"input", "no native window", 8},
  };
  for (const Case& c : cases) {
    // Must come before parts(), which captures the current Recorder; otherwise the steps and lines
    // of the earlier cases would add to this one's counts.
    recorder_ = std::make_shared<Recorder>();
    StartupParts p = parts();
    const std::string error = c.error;
    const std::string step = c.step;
    auto fail_list = [error](runtime::App&) -> std::expected<bridge::JsonList, std::string> {
      return std::unexpected(error);
    };
    auto fail_window = [error](const runtime::Window&) -> std::expected<void, std::string> {
      return std::unexpected(error);
    };
    if (step == "token")
      p.steps.load_or_create_pairing_token = [error](runtime::App&) -> std::expected<std::string, std::string> {
        return std::unexpected(error);
      };
    if (step == "pending") p.steps.load_pending_commands = fail_list;
    if (step == "receipts") p.steps.load_command_receipts = fail_list;
    if (step == "tray")
      p.steps.build_tray = [error](runtime::App&) -> std::expected<void, std::string> {
        return std::unexpected(error);
      };
    if (step == "resize") p.steps.configure_hud_resize_boundaries = fail_window;
    if (step == "input") p.steps.install_non_activating_input = fail_window;

    EXPECT_EQ(run_hollet(std::move(p)), kExitStartupFailed) << step;
    // Equality with a one-element list requires that the failure is printed exactly once, with the
    // step's own text unchanged behind the fixed beginning.
    EXPECT_EQ(recorder_->printed,
              (std::vector<std::string>{"Failed to setup app: error encountered during setup hook: " + error}))
        << step;
    EXPECT_EQ(recorder_->take_steps().size(), c.steps_run) << step;
  }
}

// Both failures happen in one run. Exit code 7 shows that start-up still got as far as placement;
// the bridge failure leaves one printed line and the placement failure leaves none.
TEST_F(StartupTest, BridgeAndPlacementFailuresDoNotStopStartUp) {
  StartupParts p = parts();
  p.steps.spawn_bridge_thread = [](runtime::App&, bridge::BridgeState) -> std::expected<void, std::string> {
    return std::unexpected(std::string("thread limit reached"));
  };
  // The recording version is kept and called inside the replacement because it is what requests
  // exit code 7. Its success is thrown away and an error returned in its place.
  auto restore = p.steps.restore_window_placement;
  p.steps.restore_window_placement = [restore](runtime::App& app, const runtime::Window& w) {
    (void)restore(app, w);
    return std::expected<void, std::string>(std::unexpected(std::string("corrupt placement")));
  };
  EXPECT_EQ(run_hollet(std::move(p)), 7);
  EXPECT_EQ(recorder_->printed, (std::vector<std::string>{"Local hollet bridge is unavailable: thread limit reached"}));
}

TEST_F(StartupTest, ABrokenLockAbortsSetupWithThePoisonText) {
  StartupParts p = parts();
  // The registry's copy shares its members with the hook's, so breaking it there is seen here.
  p.steps.load_pending_commands = [](runtime::App& app) -> std::expected<bridge::JsonList, std::string> {
    app.state<bridge::BridgeState>()->pending_commands->mark_poisoned();
    return bridge::JsonList{};
  };
  EXPECT_EQ(run_hollet(std::move(p)), kExitStartupFailed);
  EXPECT_EQ(recorder_->printed,
            (std::vector<std::string>{"Failed to setup app: error encountered during setup hook: poisoned lock: "
                                      "another task failed inside"}));
  // The replaced pending step records nothing, and load_command_receipts would have recorded
  // itself had setup gone on. The token step being last therefore places the stop between the two.
  EXPECT_EQ(recorder_->take_steps().back(), "load_or_create_pairing_token");
}

TEST_F(StartupTest, WithoutAMainWindowTheWindowStepsAreSkipped) {
  StartupParts p = parts({testing::window_config("other")});
  auto tray = p.steps.build_tray;
  // Without a main window the placement step that normally ends the run is not reached, so the
  // exit is requested here. Code 3 instead of 7 shows which of the two ended it.
  p.steps.build_tray = [tray](runtime::App& app) {
    auto done = tray(app);
    app.exit(3);
    return done;
  };
  EXPECT_EQ(run_hollet(std::move(p)), 3);
  EXPECT_TRUE(recorder_->take_steps().back().starts_with("build_tray"));
}

TEST_F(StartupTest, ContextThreadAndContextFailuresEndWith101BeforeAnyWindow) {
  // One flag serves all three runs and is checked once at the end: neither a missing thread, a
  // returned error nor an exception may get as far as making a backend. Capturing it by reference
  // works because run_hollet returns before the flag goes away.
  bool backend_made = false;
  {
    StartupParts p = parts();
    p.startup_stack_bytes = std::size_t{1} << 62;  // no system grants this
    p.make_backend = [&backend_made] {
      backend_made = true;
      return std::make_unique<runtime::headless::HeadlessBackend>();
    };
    EXPECT_EQ(run_hollet(std::move(p)), kExitStartupFailed);
    ASSERT_EQ(recorder_->printed.size(), 1u);
    // The words "8MiB" are fixed, although this run asked for 2^62 bytes. What follows the code
    // depends on the system, so only the start is compared.
    EXPECT_TRUE(recorder_->printed[0].starts_with("unable to create thread with 8MiB stack: Os { code: "))
        << recorder_->printed[0];
  }
  for (bool throws : {false, true}) {
    recorder_ = std::make_shared<Recorder>();
    StartupParts p = parts();
    p.create_app_context = [throws]() -> std::expected<runtime::ApplicationContext, std::string> {
      // An exception leaving a thread's function would terminate the process, so getting an exit
      // code back at all shows that it was caught and turned into a failed start.
      if (throws) throw std::runtime_error("out of memory");
      return std::unexpected(std::string("version text does not parse"));
    };
    p.make_backend = [&backend_made] {
      backend_made = true;
      return std::make_unique<runtime::headless::HeadlessBackend>();
    };
    EXPECT_EQ(run_hollet(std::move(p)), kExitStartupFailed);
    ASSERT_EQ(recorder_->printed.size(), 1u);
    EXPECT_TRUE(recorder_->printed[0].starts_with(kContextFailedMessage)) << recorder_->printed[0];
    if (!throws) {
      EXPECT_TRUE(contains(recorder_->printed[0], "version text does not parse"));
    }
  }
  EXPECT_FALSE(backend_made);
}

TEST_F(StartupTest, WindowAndBuildFailuresOfTheRuntimeEndWith101AndTheirFixedLines) {
  // Two configured windows with one label: the second cannot be created.
  EXPECT_EQ(run_hollet(parts({testing::window_config("main"), testing::window_config("main")})), kExitStartupFailed);
  ASSERT_EQ(recorder_->printed.size(), 1u);
  EXPECT_TRUE(recorder_->printed[0].starts_with("Failed to setup app: ")) << recorder_->printed[0];
  // The generator and the context step may have been recorded, but no load step: the duplicate
  // label stops the start before the hook reads stored data.
  for (const std::string& step : recorder_->take_steps()) EXPECT_FALSE(step.starts_with("load_")) << step;

  // A runtime folder that cannot exist: the guard, and so the application, cannot be built.
  recorder_ = std::make_shared<Recorder>();
  // A regular file stands where the runtime folder should be, so nothing can be created below it.
  // The stream is a temporary in its own block, so the file is complete before the run.
  const auto not_a_folder = dir_.path() / "file";
  { std::ofstream(not_a_folder) << "x"; }
  setenv("XDG_RUNTIME_DIR", not_a_folder.c_str(), 1);
  EXPECT_EQ(run_hollet(parts()), kExitStartupFailed);
  ASSERT_EQ(recorder_->printed.size(), 1u);
  EXPECT_TRUE(recorder_->printed[0].starts_with("error while running Zorvel Hollet: ")) << recorder_->printed[0];
}

// Both starts live in this process, the first on a second thread, and they meet through the
// runtime folder chosen in SetUp. The promise carries the first start's App out of its setup hook.
TEST_F(StartupTest, ASecondStartHandsOverAndTheRunningMainWindowComesForward) {
  std::promise<runtime::App> running;
  StartupParts first = parts();
  first.steps.restore_window_placement = [&running](runtime::App& app, const runtime::Window& w) {
    (void)w.hide();
    // Set only after hide() was called, so the request to hide is already made when the test gets
    // the App. Unlike the default step this one does not exit, which leaves the first loop running
    // for the second start.
    running.set_value(app);
    return std::expected<void, std::string>{};
  };
  // The async policy matters: a deferred task would not run until first_exit.get(), and the wait
  // for the promise on the next line would never end.
  std::future<int> first_exit = std::async(std::launch::async, [&first] { return run_hollet(std::move(first)); });
  runtime::App app = running.get_future().get();
  std::optional<runtime::Window> main = app.window_by_label("main");
  ASSERT_TRUE(main);
  // Hiding is a queued window message; wait until the loop has handled it.
  for (int i = 0; i < 200 && main->is_visible().value_or(true); ++i) std::this_thread::sleep_for(10ms);
  // Comparing the whole result with false also fails when the query gave no answer. Only from a
  // confirmed hidden window does a later visible one prove the hand-over.
  ASSERT_EQ(main->is_visible(), false);

  auto second_recorder = std::make_shared<Recorder>();
  recorder_ = second_recorder;
  // A full start with these parts would end with 7, so 0 can only mean that the second start
  // handed over and left.
  EXPECT_EQ(run_hollet(parts()), 0);
  // The second process built its context but never ran a setup step.
  for (const std::string& step : second_recorder->take_steps()) EXPECT_FALSE(step.starts_with("load_")) << step;

  bool shown = false;
  // Waits up to 500 times 10 ms, about five seconds, because the window comes forward on the other
  // thread. A failed query counts as not yet shown.
  for (int i = 0; i < 500 && !shown; ++i) {
    shown = main->is_visible().value_or(false) && main->is_focused().value_or(false);
    if (!shown) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(app.windows().size(), 1u);
  // Has to come before first_exit.get(), which waits for the first run_hollet to return.
  app.exit(0);
  EXPECT_EQ(first_exit.get(), 0);
}

// A data folder that cannot take files gives every page the error before its scripts run;
// a healthy one adds nothing.
TEST(FlagUnwritableStorage, OnlyAnUnwritableDataFolderAddsTheErrorScript) {
  testing::TempDir temp;
  // Builds a lookup that knows one variable and answers nothing for others, so the machine's real
  // environment has no say in where the data folder lies.
  const auto env_for = [](std::filesystem::path home) -> runtime::EnvLookup {
    return [home](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME") return home.string();
      return std::nullopt;
    };
  };
  runtime::ApplicationContext healthy;
  healthy.config.identifier = "app.test.hollet";
  flag_unwritable_storage(healthy, env_for(temp.path() / "data"));
  EXPECT_TRUE(healthy.global_interface_scripts.empty());
  // is_empty throws on a path that does not exist, and nothing above created this folder, so the
  // line also requires that the call made it.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "data" / "app.test.hollet"));  // the probe is gone

  // The data folder's place is taken by a file, so nothing can be made in it.
  std::filesystem::create_directories(temp.path() / "blocked");
  std::ofstream(temp.path() / "blocked" / "app.test.hollet") << "x";
  runtime::ApplicationContext blocked;
  blocked.config.identifier = "app.test.hollet";
  flag_unwritable_storage(blocked, env_for(temp.path() / "blocked"));
  ASSERT_EQ(blocked.global_interface_scripts.size(), 1u);
  const std::string& script = blocked.global_interface_scripts[0];
  EXPECT_TRUE(
      script.starts_with("Object.defineProperty(window, \"__ZORVEL_STORAGE_ERROR__\", { value: "
                         "\"The local data folder cannot be written: "))
      << script;
}

}  // namespace
}  // namespace hollet

namespace hollet {
namespace {

// The program's own setup steps over real files: the page's first bridge_info already shows
// the stored code, never the placeholder made before the hook ran.
TEST(ProgramSetup, TheFirstBridgeInfoShowsTheStoredCode) {
  testing::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  const auto data = dir.path() / "data" / "app.example.test";
  std::filesystem::create_directories(data);
  { std::ofstream(data / "bridge-pairing-token") << "424242"; }

  testing::HostStates states;  // placeholder code "123456"
  runtime::AppBuilder builder = testing::registry_builder(states);
  SetupSteps steps = default_setup_steps();
  // Just the bridge thread is replaced, by a step that succeeds at once; the remaining default
  // steps read the files prepared above.
  steps.spawn_bridge_thread = [](runtime::App&, bridge::BridgeState) { return std::expected<void, std::string>{}; };
  // The hook works on the same bridge state that the registry's copy shares its members with, so a
  // code stored here is the one bridge_info reads. The steps are captured by value because the
  // hook runs later, when the HeadlessApp starts.
  builder.setup([state = states.bridge, steps](runtime::App& app) {
    return setup_app(app, state, steps, [](std::string_view) {});
  });
  runtime::headless::HeadlessApp app(std::move(builder),
                                     runtime::headless::test_context({testing::window_config("main")}));
  ASSERT_TRUE(app.started());
  const auto info = app.call("main", "bridge_info");
  ASSERT_TRUE(info.ok) << info.value.dump();
  EXPECT_EQ(info.value["token"], "424242");
  // No pending commands were stored, and that reads as an empty array rather than an error or
  // null.
  EXPECT_EQ(app.call("main", "bridge_drain_commands").value, Json::array());
}

}  // namespace
}  // namespace hollet
