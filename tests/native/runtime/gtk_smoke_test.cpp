// The GTK backend end to end under Xvfb: a real window and web view load app pages from
// the asset scheme (module imports by relative address with a query), the injected
// interface is bound to the window's label, page calls reach the handler and replies and
// events reach the page, a refused runtime operation rejects, lone surrogates arrive as
// U+FFFD, navigation away from the app's pages is refused, and local storage persists in
// the shared data folder across processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <fstream>
#include <thread>

#include "../support/temp_dir.h"
#include "runtime/gtk/gtk_backend.h"
#include "runtime/headless/headless_app.h"

namespace hollet::runtime {
namespace {

class SmokeAssets final : public AssetSource {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    if (key == "/index.html")
      return std::string(
          "<!doctype html><html><body><script type=\"module\" src=\"smoke.js?v=3\"></script>"
          "</body></html>");
    if (key == "/plain.html") return std::string("<!doctype html><p>plain</p>");
    if (key == "/helper.js") return std::string("export const value = 42;\n");
    if (key == "/smoke.js")
      return std::string(R"JS(
import { value } from './helper.js?v=9';
const rt = window.__ZORVEL_RUNTIME__;
const report = { label: rt.window.current().label, helper: value, shape: Object.keys(rt).sort(), init: window.__SMOKE_INIT__ };
try { await rt.window.current().hide(); report.hide = 'allowed'; } catch (e) { report.hide = String(e); }
try { report.echo = await rt.invoke('echo', { text: 'x\ud800y' }); } catch (e) { report.echo = 'error ' + e; }
try { await rt.invoke('nope'); report.unknown = 'resolved'; } catch (e) { report.unknown = e; }
const unlisten = await rt.event.listen('ping', (event) => rt.invoke('pong', event.payload));
report.listen = typeof unlisten;
report.before = localStorage.getItem('smoke');
localStorage.setItem('smoke', 'kept');
report.storage = localStorage.getItem('smoke');
report.secure = window.isSecureContext;
await rt.invoke('report', report);
)JS");
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::size_t>> list() const override { return {}; }
  std::vector<std::string> script_hashes(std::string_view) const override { return {}; }
};

struct RunResult {
  std::expected<int, RunError> result;
  Json report;
  Json pong;
  bool finished = false;
};

RunResult run_smoke_page() {
  WindowConfig main;
  main.label = "main";
  main.title = "Smoke";
  main.width = 400;
  main.height = 300;
  main.decorations = false;
  main.transparent = true;
  main.focusable = false;
  main.focused = false;
  main.initialization_script = "window.__SMOKE_INIT__ = 'before the page';";
  std::vector<Capability> capabilities{{"main", {"main"}, {}, true, {"core:event:default"}}};
  auto context = headless::test_context({main}, *resolve_capabilities(core_plugin_manifests(), capabilities));
  context.assets = std::make_shared<SmokeAssets>();

  Json report, pong;
  std::atomic<bool> finished{false};
  AppBuilder builder;
  builder.invoke_handler([&](App& app, Invoke& invoke) {
    if (invoke.command == "echo")
      invoke.responder.resolve(invoke.args);
    else if (invoke.command == "report") {
      report = invoke.args;
      invoke.responder.resolve(nullptr);
      (void)app.emit_to("main", "ping", Json{{"n", 1}});
    } else if (invoke.command == "pong") {
      pong = invoke.args;
      invoke.responder.resolve(nullptr);
      // Leaving the app's pages is refused: once the refusal is decided, the page is
      // still there to answer.
      gtk::set_refused_navigation_hook([window = invoke.window, &report](const std::string& uri) mutable {
        report["refused"] = uri;
        (void)window.eval("window.__ZORVEL_RUNTIME__.invoke('where', { href: location.href });");
      });
      (void)invoke.window.eval("location.href = 'https://norvessa.example/hollet';");
    } else if (invoke.command == "where") {
      report["after_navigation"] = invoke.args["href"];
      invoke.responder.resolve(nullptr);
      // Windows built at run time, destroyed from inside a page call, and built again.
      WindowConfig extra;
      extra.label = "settings";
      extra.page = "plain.html";
      extra.visible = false;
      auto first = app.create_window(extra);
      report["extra_first"] = first.has_value() && first->destroy().has_value();
      auto second = app.create_window(extra);
      report["extra_second"] = second.has_value() && second->close().has_value();
      finished = true;
      app.exit(0);
    } else
      return false;
    return true;
  });
  std::optional<App> handle;
  builder.setup([&](App& app) -> std::expected<void, std::string> {
    handle = app;
    auto window = app.window_by_label("main");
    if (!window) return std::unexpected(std::string("no main window"));
    if (window->is_focusable().value_or(true)) return std::unexpected(std::string("main is focusable"));
    if (!window->native_handle()) return std::unexpected(std::string("no X11 handle"));
    return {};
  });
  std::atomic<bool> stop_watchdog{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !stop_watchdog; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!stop_watchdog && handle) handle->exit(3);
  });
  auto result = run_app(std::move(builder), std::move(context), gtk::make_backend());
  gtk::set_refused_navigation_hook(nullptr);
  stop_watchdog = true;
  watchdog.join();

  return RunResult{std::move(result), report, pong, finished};
}

// Runs the page in a process of its own that ends as the program does (exit right after
// the loop), so what the page stored must reach the disk by then.
RunResult run_in_child(const std::filesystem::path& out) {
  pid_t child = ::fork();
  if (child == 0) {
    auto run = run_smoke_page();
    Json record{{"ok", run.result.has_value()},
                {"code", run.result ? *run.result : -1},
                {"error", run.result ? "" : run.result.error().report("Smoke")},
                {"report", run.report},
                {"pong", run.pong},
                {"finished", run.finished}};
    std::ofstream(out) << record.dump();
    std::exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream in(out);
  auto record = Json::parse(in, nullptr, false);
  if (record.is_discarded())
    return RunResult{std::unexpected(RunError{RunError::Kind::Build, "child failed"}), {}, {}, false};
  RunResult run{0, record["report"], record["pong"], record["finished"].get<bool>()};
  if (!record["ok"].get<bool>())
    run.result = std::unexpected(RunError{RunError::Kind::Build, record["error"]});
  else
    run.result = record["code"].get<int>();
  return run;
}

TEST(GtkBackend, PageTalksToTheHostThroughTheInjectedInterface) {
  hollet::testing::TempDir temp;
  ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
  auto [result, report, pong, finished] = run_in_child(temp.path() / "first.json");
  ASSERT_TRUE(result) << result.error().report("Smoke");
  EXPECT_TRUE(finished) << "the page never finished; report: " << report.dump();
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(report["before"], nullptr);
  EXPECT_EQ(report["label"], "main");
  EXPECT_EQ(report["helper"], 42);
  EXPECT_EQ(report["init"], "before the page");
  EXPECT_EQ(report["shape"], (Json{"event", "invoke", "window"}));
  EXPECT_EQ(report["hide"], "plugin:window|hide not allowed on window \"main\"");
  EXPECT_EQ(report["echo"], (Json{{"text", "x\xEF\xBF\xBDy"}}));
  EXPECT_EQ(report["unknown"], "command nope not found");
  EXPECT_EQ(report["listen"], "function");
  EXPECT_EQ(report["storage"], "kept");
  EXPECT_EQ(report["secure"], true);
  EXPECT_EQ(pong, (Json{{"n", 1}}));
  EXPECT_EQ(report["refused"], "https://norvessa.example/hollet");
  EXPECT_EQ(report["after_navigation"], "zorvel://app/index.html");
  EXPECT_EQ(report["extra_first"], true);
  EXPECT_EQ(report["extra_second"], true);

  // The page's local storage outlives the run that wrote it.
  auto again = run_in_child(temp.path() / "second.json");
  ASSERT_TRUE(again.result);
  EXPECT_TRUE(again.finished);
  EXPECT_EQ(again.report["before"], "kept");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace hollet::runtime
