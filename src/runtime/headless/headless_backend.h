// An in-process backend for tests: windows are records, the loop is a task queue on its
// own thread, and the test plays the page (calls with replies, events received) and the
// window manager (close requests, focus changes, resizes, monitors).
//
//   HeadlessApp app(std::move(builder), context);      // run_app on a "UI" thread
//   ASSERT_TRUE(app.started());                         // setup hook done (or failed)
//   auto reply = app.call("main", "bridge_info", {});   // as the page of "main" would call
//   auto record = app.window("main");                   // a snapshot of the window's state
//   app.request_close("main");                          // as the user closing it
//   app.wait_idle();                                    // every queued task handled
//   EXPECT_EQ(app.exit_code(), 0);                      // after App::exit
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../app.h"
#include "../backend.h"

namespace hollet::runtime::headless {

struct WindowRecord {
    WindowId id = 0;
    WindowConfig config;  // as built
    std::string url;      // the page's address
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool focusable = true;
    bool always_on_top = false;
    PhysicalPosition position;
    PhysicalSize inner_size;
    double scale_factor = 1.0;
    std::optional<std::vector<ShapeRect>> shape;  // none until set
    std::vector<std::string> scripts;             // scripts run in the page, in order
    std::vector<std::pair<std::string, nlohmann::json>> events;  // events delivered to the page
    unsigned drags = 0;
    std::vector<ResizeDirection> resize_drags;
    unsigned shown_without_activation = 0;
    unsigned shape_sets = 0;               // successful set_shape calls
    bool non_activating = false;           // install_non_activating_input ran
    bool resize_boundaries = false;        // configure_resize_boundaries ran
    unsigned realizations = 1;             // a new platform window (and handle) each time
    // Operations made to fail, by name -> error text: set_shape, show_without_activation,
    // install_non_activating_input, configure_resize_boundaries, native_handle (window
    // messages such as set_always_on_top fail only when the window is gone).
    std::map<std::string, std::string> failures;
};

struct PageReply {
    bool ok = false;
    nlohmann::json value;  // the reply, or the error text as a JSON string
    std::string text;      // the reply exactly as sent to the page (member order kept)
};

struct HeadlessState;

class HeadlessBackend final : public Backend {
public:
    HeadlessBackend();
    ~HeadlessBackend() override;
    std::shared_ptr<HeadlessState> state() const { return state_; }

    std::expected<void, std::string> init(BackendHost& host, const ApplicationContext& context) override;
    int run_loop(std::function<void()> on_started) override;
    void quit(int code) override;
    bool post(std::move_only_function<void()> task) override;
    bool on_ui_thread() const override;
    std::expected<void, std::string> create_window(WindowId id, const WindowConfig& config) override;
    void destroy_window(WindowId id) override;
    std::expected<void, std::string> show(WindowId id) override;
    std::expected<void, std::string> hide(WindowId id) override;
    std::expected<void, std::string> unminimize(WindowId id) override;
    std::expected<void, std::string> set_focus(WindowId id) override;
    std::expected<void, std::string> set_focusable(WindowId id, bool focusable) override;
    std::expected<void, std::string> set_always_on_top(WindowId id, bool on_top) override;
    std::expected<void, std::string> show_without_activation(WindowId id) override;
    std::expected<void, std::string> toggle_maximize(WindowId id) override;
    std::expected<void, std::string> start_dragging(WindowId id) override;
    std::expected<void, std::string> start_resize_dragging(WindowId id, ResizeDirection direction) override;
    std::expected<void, std::string> set_position(WindowId id, PhysicalPosition position) override;
    std::expected<void, std::string> set_size(WindowId id, PhysicalSize inner) override;
    std::expected<void, std::string> set_shape(WindowId id, const std::vector<ShapeRect>& rects) override;
    std::expected<void, std::string> install_non_activating_input(WindowId id) override;
    std::expected<void, std::string> configure_resize_boundaries(WindowId id) override;
    std::expected<WindowFacts, std::string> facts(WindowId id) override;
    std::expected<std::uint64_t, std::string> native_handle(WindowId id) override;
    std::expected<std::vector<Monitor>, std::string> monitors() override;
    std::expected<std::optional<Monitor>, std::string> primary_monitor() override;
    std::expected<std::optional<Monitor>, std::string> monitor_of(WindowId id) override;
    std::expected<void, std::string> eval(WindowId id, const std::string& script) override;
    void deliver_reply(WindowId id, std::uint64_t call_id, bool ok, const std::string& json) override;
    std::expected<void, std::string> deliver_event(WindowId id, std::string_view event,
                                                   const std::string& payload_json) override;

private:
    std::shared_ptr<HeadlessState> state_;
};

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
    std::optional<std::expected<int, RunError>> result(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The app handle (valid once started).
    App app() const;

    // Page side. `page_url` is the calling frame's address.
    std::future<PageReply> call_async(const std::string& label, const std::string& command,
                                      nlohmann::json args = nlohmann::json::object(),
                                      std::string page_url = "zorvel://app/index.html", bool main_frame = true);
    // Waits for the reply (10 s at most; a timeout gives ok false and "timeout").
    PageReply call(const std::string& label, const std::string& command,
                   nlohmann::json args = nlohmann::json::object(),
                   std::string page_url = "zorvel://app/index.html", bool main_frame = true);
    // A raw message text as the page's script would post it (for malformed input).
    std::future<PageReply> post_raw(const std::string& label, std::string text, std::uint64_t call_id,
                                    std::string page_url = "zorvel://app/index.html", bool main_frame = true);

    // Window-manager side.
    void request_close(const std::string& label);
    void set_focused(const std::string& label, bool focused);
    void resize(const std::string& label, PhysicalSize inner);
    void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary);
    // The platform window is dropped and made again (new handle, no shape), as on a
    // re-realize; window-event hooks see Unrealized.
    void unrealize(const std::string& label);
    // Makes the backend operation `operation` fail with `error` for this window from now on
    // (an empty error clears it). Works for windows built later, keyed by label.
    void fail_operation(const std::string& label, const std::string& operation, std::string error);

    std::optional<WindowRecord> window(const std::string& label);
    std::vector<WindowRecord> windows();
    // Runs until every queued task (including those they queue) has been handled.
    void wait_idle();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hollet::runtime::headless
