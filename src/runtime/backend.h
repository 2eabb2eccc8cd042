// The small set of hooks a platform backend implements. The core owns the protocol (calls,
// replies, events, permissions, window registry); a backend only moves bytes and windows.
// Every hook except post/quit/on_ui_thread is called on the UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "tray.h"
#include "types.h"

namespace hollet::runtime {

using WindowId = std::uint64_t;

// What a backend reports to the core (UI thread).
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A message posted by a page's script through the runtime's message handler. `page_url`
  // is the URL of the frame that sent it; `main_frame` whether it is the top frame.
  virtual void page_message(WindowId window, std::string_view page_url, bool main_frame, std::string_view text) = 0;
  // A window event; for CloseRequested the backend destroys the window unless cancelled.
  virtual void window_event(WindowId window, WindowEvent& event) = 0;
  // The asset for a request path of the app's scheme (query ignored); none when absent.
  virtual std::optional<std::string> asset(std::string_view path) = 0;
  // The document-start script for the app pages of a window (the global interface, bound
  // to that window's label, and the application's global scripts).
  virtual std::string interface_script(WindowId window) const = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Before anything else, on the thread that will run the loop.
  virtual std::expected<void, std::string> init(BackendHost& host, const ApplicationContext& context) = 0;
  // Runs the loop until quit; returns the code given to quit.
  virtual int run_loop(std::function<void()> on_started) = 0;
  // Thread-safe.
  virtual void quit(int code) = 0;
  // Thread-safe; false when the loop has ended (the task is then destroyed unrun).
  virtual bool post(std::move_only_function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;

  virtual std::expected<void, std::string> create_window(WindowId id, const WindowConfig& config) = 0;
  virtual void destroy_window(WindowId id) = 0;

  virtual std::expected<void, std::string> show(WindowId id) = 0;
  virtual std::expected<void, std::string> hide(WindowId id) = 0;
  virtual std::expected<void, std::string> unminimize(WindowId id) = 0;
  virtual std::expected<void, std::string> set_focus(WindowId id) = 0;
  virtual std::expected<void, std::string> set_focusable(WindowId id, bool focusable) = 0;
  virtual std::expected<void, std::string> set_always_on_top(WindowId id, bool on_top) = 0;
  virtual std::expected<void, std::string> show_without_activation(WindowId id) = 0;
  virtual std::expected<void, std::string> toggle_maximize(WindowId id) = 0;
  virtual std::expected<void, std::string> start_dragging(WindowId id) = 0;
  virtual std::expected<void, std::string> start_resize_dragging(WindowId id, ResizeDirection direction) = 0;
  virtual std::expected<void, std::string> set_position(WindowId id, PhysicalPosition position) = 0;
  virtual std::expected<void, std::string> set_size(WindowId id, PhysicalSize inner) = 0;
  virtual std::expected<void, std::string> set_shape(WindowId id, const std::vector<ShapeRect>& rects) = 0;
  // While the window is not focusable, a click never activates it; set_focus still hands
  // it the keyboard until it loses the focus again.
  virtual std::expected<void, std::string> install_non_activating_input(WindowId id) = 0;
  // The platform offers no resizing of its own from the window's edges.
  virtual std::expected<void, std::string> configure_resize_boundaries(WindowId id) = 0;

  struct WindowFacts {
    PhysicalPosition outer_position;
    PhysicalPosition inner_position;  // the content area's top-left corner
    PhysicalSize outer_size;
    PhysicalSize inner_size;
    double scale_factor = 1.0;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool always_on_top = false;
    bool focusable = true;
    std::string title;
  };
  virtual std::expected<WindowFacts, std::string> facts(WindowId id) = 0;
  virtual std::expected<std::uint64_t, std::string> native_handle(WindowId id) = 0;

  // Monitors of the display; the primary one (if the platform names one) and the one
  // holding the largest part of a window.
  virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
  virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() = 0;
  virtual std::expected<std::optional<Monitor>, std::string> monitor_of(WindowId id) = 0;

  // Tray icons, by id; the handlers of the options are called on the UI thread.
  virtual std::expected<void, std::string> create_tray(TrayOptions options) = 0;
  virtual bool has_tray(std::string_view id) = 0;
  virtual std::expected<void, std::string> set_tray_visible(std::string_view id, bool visible) = 0;
  virtual bool tray_shown(std::string_view id) = 0;

  virtual std::expected<void, std::string> eval(WindowId id, const std::string& script) = 0;
  // Delivers a reply to a page call; `json` is the reply value (ok) or the error text as a
  // JSON string (not ok).
  virtual void deliver_reply(WindowId id, std::uint64_t call_id, bool ok, const std::string& json) = 0;
  // Delivers an event to a page; `payload_json` is JSON text.
  virtual std::expected<void, std::string> deliver_event(WindowId id, std::string_view event,
                                                         const std::string& payload_json) = 0;
};

}  // namespace hollet::runtime
