// The headless test driver: the test plays the page (calls with replies, events received)
// and the window manager (close requests, focus changes, resizes, monitors).
//
//   HeadlessApp app(std::move(builder), context);      // run_app on a "UI" thread
//   ASSERT_TRUE(app.started());                         // setup hook done (or failed)
//   auto reply = app.call("main", "bridge_info", {});   // as the page of "main" would call
//   auto record = app.window("main");                   // a snapshot of the window's state
//   app.request_close("main");                          // as the user closing it
//   app.wait_idle();                                    // every queued task handled
//   EXPECT_EQ(app.exit_code(), 0);                      // after App::exit
#pragma once

#include "headless_backend.h"

namespace hollet::runtime::headless {

// A context for tests that need no bundle: the given windows, a table, no assets.
ApplicationContext test_context(std::vector<WindowConfig> windows, PermissionTable table = {},
                                std::string identifier = "app.example.test");

// Runs an application on the headless backend on its own thread (the UI thread).
class HeadlessApp {
 public:
  HeadlessApp(AppBuilder builder, ApplicationContext context);
  ~HeadlessApp();  // exits the loop (code 0) if still running, then joins
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  // Waits until the setup hook has run; false when run_app ended first (see result()).
  bool started(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for run_app to end and gives its result; none on timeout.
  std::optional<std::expected<int, RunError>> result(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The app handle (valid once started).
  App app() const;

  // Page side. `page_url` is the calling frame's address.
  std::future<PageReply> call_async(const std::string& label, const std::string& command,
                                    nlohmann::json args = nlohmann::json::object(),
                                    std::string page_url = "zorvel://app/index.html", bool main_frame = true);
  // Waits for the reply (10 s at most; a timeout gives ok false and "timeout").
  PageReply call(const std::string& label, const std::string& command, nlohmann::json args = nlohmann::json::object(),
                 std::string page_url = "zorvel://app/index.html", bool main_frame = true);
  // A raw message text as the page's script would post it (for malformed input).
  std::future<PageReply> post_raw(const std::string& label, std::string text, std::uint64_t call_id,
                                  std::string page_url = "zorvel://app/index.html", bool main_frame = true);

  // Window-manager side.
  void request_close(const std::string& label);
  void set_focused(const std::string& label, bool focused);
  void minimize(const std::string& label);
  // The platform window is dropped and made again (new handle, no shape), as on a
  // re-realize; window-event hooks see Unrealized.
  void unrealize(const std::string& label);
  // Makes the backend operation `operation` fail with `error` for this window from now on
  // (an empty error clears it). Works for windows built later, keyed by label.
  void fail_operation(const std::string& label, const std::string& operation, std::string error);
  void resize(const std::string& label, PhysicalSize inner);
  void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary);

  // Tray side: whether a tray host is present (true at start), a click or menu choice as
  // the tray host reports it, and the icon's state.
  void set_tray_host(bool present);
  void tray_icon_event(const std::string& id, TrayIconEvent event);
  void choose_tray_item(const std::string& id, const std::string& item);
  std::optional<TrayRecord> tray(const std::string& id);
  // The next tray operation of the backend fails with this text (once).
  void fail_next_tray_operation(std::string error);

  std::optional<WindowRecord> window(const std::string& label);
  std::vector<WindowRecord> windows();
  // Runs until every queued task (including those they queue) has been handled.
  void wait_idle();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hollet::runtime::headless
