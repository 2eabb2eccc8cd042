// The desktop runtime the host is written against: an application built from an
// ApplicationContext, windows by label, page calls with replies, events, shared state, the
// UI-thread loop with posted tasks, a worker pool, paths and the single-instance guard.
//
// Notes for host code:
// - Build: AppBuilder b; b.single_instance(cb); b.invoke_handler(h); b.manage(std::make_shared<T>(..));
//   b.setup(hook); b.on_window_event(hook); then
//   run_app(std::move(b), std::move(context), backend) -> std::expected<int, RunError>: the
//   exit code asked for through App::exit (or 0 for a second instance that handed over).
//   main() returns that code; on a RunError it writes RunError::report() and exits 101.
//   Backends: gtk/gtk_backend.h (the program), headless/headless_backend.h driven by
//   headless/headless_app.h (tests).
// - Order inside run_app: single-instance decision (a second process hands its arguments over
//   and run_app returns 0 before any window exists), the loop starts, the configured windows
//   are created, the setup hook runs, then page calls are dispatched. run_app writes nothing
//   to standard error itself; a failing setup hook gives RunError{Setup} whose report() is
//   "Failed to setup app: error encountered during setup hook: " + the hook's text.
// - Page calls: the invoke handler runs on the UI thread for every call that is not one of the
//   runtime's own "plugin:" commands; return false for an unknown name and the runtime rejects
//   the call with "command <name> not found". Answer each Invoke exactly once through its
//   Responder (resolve / reject / reply); the Responder may be moved to another thread. An
//   Invoke dropped unanswered rejects with "command <name> was dropped without a reply".
//   Invoke::window is the calling window, taken from the web view, never from the message.
//   For async commands call app.spawn_async(task) and return true at once.
// - Arguments: Invoke::args is the call's JSON object as the page sent it; the host's
//   argument layer (main/command_args.h) reads it.
// - Window messages (show, hide, close, unminimize, set_focus, set_focusable,
//   set_always_on_top) are queued to the UI loop from any thread and take effect when the loop
//   handles them; they fail at once only when the window is gone or the loop has ended.
//   Every other Window operation runs on the UI thread: called on another thread it is posted
//   and awaited (except emit, which is only queued and never waits).
// - Posting: app.run_on_main_thread(task) queues a task (an error when the loop has ended);
//   a task that never runs is destroyed, which closes a captured ReplySender (channel.h).
// - Close: a CloseRequested event reaches every window-event hook; ev.cancel_close() keeps the
//   window. Window::close() raises CloseRequested too; Window::destroy() does not.
// - The page's global interface is window.__ZORVEL_RUNTIME__ (shape fixed by the team); its
//   window operations are checked against the permission table. Elements carrying the
//   attribute data-zorvel-drag-region start a window drag on a primary press directly on them
//   and toggle maximize on a double press (both subject to the permissions).
// - Page calls are accepted only from the app's own pages (zorvel://app/, top frame); other
//   navigations are refused in the windows (links open through the host's own commands).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel.h"
#include "context.h"
#include "tray.h"
#include "types.h"

namespace hollet::runtime {

using Json = nlohmann::json;
using Task = std::move_only_function<void()>;

class Backend;
class App;
namespace detail {
class Core;
}

// A handle to one window; cheap to copy; stays valid (operations fail) after the window
// is destroyed.
class Window {
 public:
  Window(std::shared_ptr<detail::Core> core, std::uint64_t id, std::string label);

  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }
  bool exists() const;

  // Window messages: queued to the UI loop.
  std::expected<void, std::string> show() const;
  std::expected<void, std::string> hide() const;
  std::expected<void, std::string> close() const;  // raises CloseRequested
  std::expected<void, std::string> unminimize() const;
  std::expected<void, std::string> set_focus() const;
  std::expected<void, std::string> set_focusable(bool focusable) const;
  std::expected<void, std::string> set_always_on_top(bool on_top) const;

  // Immediate operations (run on the UI thread; posted and awaited from elsewhere).
  std::expected<void, std::string> destroy() const;  // no CloseRequested
  std::expected<PhysicalPosition, std::string> outer_position() const;
  std::expected<PhysicalSize, std::string> outer_size() const;
  std::expected<PhysicalSize, std::string> inner_size() const;
  std::expected<double, std::string> scale_factor() const;
  std::expected<std::optional<Monitor>, std::string> current_monitor() const;
  std::expected<std::optional<Monitor>, std::string> primary_monitor() const;
  std::expected<std::vector<Monitor>, std::string> available_monitors() const;
  std::expected<void, std::string> set_position(PhysicalPosition position) const;
  std::expected<void, std::string> set_size(PhysicalSize inner) const;
  std::expected<bool, std::string> is_visible() const;
  std::expected<bool, std::string> is_minimized() const;
  std::expected<bool, std::string> is_maximized() const;
  std::expected<bool, std::string> is_focused() const;
  std::expected<bool, std::string> is_always_on_top() const;
  std::expected<bool, std::string> is_focusable() const;
  std::expected<std::string, std::string> title() const;
  std::expected<void, std::string> toggle_maximize() const;
  std::expected<void, std::string> start_dragging() const;
  std::expected<void, std::string> start_resize_dragging(ResizeDirection direction) const;
  // Shows the window, restoring it when minimized, without giving it the focus.
  std::expected<void, std::string> show_without_activation() const;
  // Input shape (and the visible shape where nothing composites) from client-area
  // rectangles in physical pixels; an empty list takes no input anywhere.
  std::expected<void, std::string> set_shape(const std::vector<ShapeRect>& rects) const;
  // Clicks leave the window inactive while it is not focusable; set_focus still gives it
  // the keyboard until it loses the focus.
  std::expected<void, std::string> install_non_activating_input() const;
  // No resizing from the window's edges but the page's own.
  std::expected<void, std::string> configure_resize_boundaries() const;
  // The platform's handle (an X11 window id), for identity checks.
  std::expected<std::uint64_t, std::string> native_handle() const;
  // Runs a script in the window's page; nothing of its result is read.
  std::expected<void, std::string> eval(std::string script) const;
  // Delivers a named event to this window's page listeners; from another thread it is
  // queued (never waits), so only a window already gone fails.
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) const;

 private:
  std::shared_ptr<detail::Core> core_;
  std::uint64_t id_;
  std::string label_;
};

// Answers one page call exactly once; movable across threads.
class Responder {
 public:
  Responder() = default;
  Responder(std::shared_ptr<detail::Core> core, std::uint64_t window_id, std::uint64_t call_id, std::string command);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(Json value);
  // A record whose members must keep their declared order.
  void resolve_ordered(const nlohmann::ordered_json& value);
  // An already serialised JSON value, passed on as is; text that is not one JSON value
  // rejects the call instead.
  void resolve_text(std::string json_text);
  void reject(std::string error);
  void reply(std::expected<Json, std::string> result);
  bool answered() const { return !core_; }

 private:
  std::shared_ptr<detail::Core> core_;
  std::uint64_t window_id_ = 0;
  std::uint64_t call_id_ = 0;
  std::string command_;
};

struct Invoke {
  std::string command;
  Json args;  // always an object
  Window window;
  Responder responder;
  std::vector<std::string> repeated_members;  // pointers into args of keys given twice
};

using InvokeHandler = std::function<bool(App& app, Invoke& invoke)>;
using SetupHook = std::function<std::expected<void, std::string>(App& app)>;
using WindowEventHook = std::function<void(App& app, const Window& window, WindowEvent& event)>;
using SecondInstanceHook = std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

// The application handle: cheap to copy, usable from any thread.
class App {
 public:
  explicit App(std::shared_ptr<detail::Core> core);

  const ApplicationConfig& config() const;
  const PackageInfo& package_info() const;
  const std::optional<WindowIcon>& default_window_icon() const;

  std::optional<Window> window_by_label(std::string_view label) const;
  std::vector<Window> windows() const;
  // Builds a window at run time (posted to the UI thread and awaited when called elsewhere);
  // fails when the label is taken.
  std::expected<Window, std::string> create_window(WindowConfig config) const;

  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event, const Json& payload) const;

  // Queues a task on the UI thread; an error when the loop has ended.
  std::expected<void, std::string> run_on_main_thread(Task task) const;
  bool on_main_thread() const;
  // Runs a task on the worker pool.
  void spawn_async(Task task) const;

  // Ends the event loop; run_app returns this code.
  void exit(int code) const;

  // Tray icons (UI thread only; called elsewhere they fail). Built visible; an id is
  // built once.
  std::expected<void, std::string> build_tray_icon(TrayIconConfig config) const;
  bool has_tray_icon(std::string_view id) const;
  std::expected<void, std::string> set_tray_visible(std::string_view id, bool visible) const;
  // True while a tray host displays the icon.
  bool tray_icon_shown(std::string_view id) const;

  // $XDG_DATA_HOME/<identifier> (or ~/.local/share/<identifier>), created 0700 on demand.
  std::expected<std::filesystem::path, std::string> app_data_dir() const;
  // The XDG Downloads folder, resolved only; the backup writer creates it when missing.
  std::expected<std::filesystem::path, std::string> download_dir() const;

  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

  std::shared_ptr<detail::Core> core() const { return core_; }

 private:
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<detail::Core> core_;
};

class AppBuilder {
 public:
  struct Parts;
  AppBuilder() = default;

  AppBuilder& single_instance(SecondInstanceHook hook);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHook hook);
  // Worker threads for spawn_async (default 4).
  AppBuilder& worker_threads(unsigned count);

  // One value per type; a second value of a type already managed is refused with an error
  // naming the type.
  template <class T>
  std::expected<void, std::string> manage(std::shared_ptr<T> value) {
    return manage_any(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }

  struct Parts {
    Parts() = default;
    std::optional<SecondInstanceHook> second_instance;
    InvokeHandler invoke;
    SetupHook setup;
    std::vector<WindowEventHook> window_events;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
    unsigned worker_threads = 4;
  };
  Parts take() && { return std::move(parts_); }
  explicit AppBuilder(Parts parts) : parts_(std::move(parts)) {}

 private:
  std::expected<void, std::string> manage_any(std::type_index type, std::shared_ptr<void> value);
  Parts parts_;
};

struct RunError {
  enum class Kind {
    Build,   // the application could not be built (backend, guard, context)
    Window,  // a configured window could not be created
    Setup,   // the setup hook failed
  };
  Kind kind = Kind::Build;
  std::string message;  // the cause's text
  // The line for standard error: "error while running Zorvel Hollet: ..." style for Build
  // (with `product` as the name), "Failed to setup app: ..." for Window and Setup.
  std::string report(std::string_view product) const;
};

// Builds the application on the backend and runs its loop on the calling thread (which
// becomes the UI thread) until App::exit. Returns the exit code, or why start-up failed.
std::expected<int, RunError> run_app(AppBuilder builder, ApplicationContext context, std::unique_ptr<Backend> backend);

// A readable name for a type, for error texts.
std::string type_name(std::type_index type);

}  // namespace hollet::runtime
