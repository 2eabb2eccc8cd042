// Internal to the GTK backend: the backend object shared by its two files (windows and the
// loop in gtk_backend.cpp; web context, asset scheme and page plumbing in gtk_pages.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "../backend.h"

namespace hollet::runtime::gtk {

// Owners for GLib-side resources that have no g_autoptr cleanup of their own.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

struct RegionDestroy {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDestroy>;

// The answer of an operation on a window that is already gone.
inline std::unexpected<std::string> gone() { return std::unexpected(std::string("the window no longer exists")); }

struct GtkWin;
struct GtkTray;

// What a signal handler needs to find its way back.
struct SignalTarget {
  class GtkBackend* backend;
  WindowId id;
};

struct GtkWin {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  std::unique_ptr<SignalTarget> target;
  bool minimized = false;
  bool maximized = false;
  bool always_on_top = false;
  bool focused = false;
  bool focusable = true;        // as configured; accept-focus differs only during a hand-off
  bool non_activating = false;  // set_focus may hand the keyboard to an unfocusable window
  bool focus_granted = false;   // accept-focus is on for a hand-off until the focus leaves
  PhysicalPosition last_position{INT32_MIN, INT32_MIN};
  PhysicalSize last_size;
  // Where the frame's top-left corner was (logical pixels) when the window was last hidden:
  // the window manager forgets a withdrawn window's place and state, so showing puts it back.
  std::optional<GdkPoint> hidden_at;
  bool mapping = false;  // shown again, not yet on screen
};

class GtkBackend final : public Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override;

  std::expected<void, std::string> init(BackendHost& host, const ApplicationContext& context) override;
  int run_loop(std::function<void()> on_started) override;
  void quit(int code) override;
  bool post(std::move_only_function<void()> task) override;
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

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
  std::expected<void, std::string> create_tray(TrayOptions options) override;
  bool has_tray(std::string_view id) override;
  std::expected<void, std::string> set_tray_visible(std::string_view id, bool visible) override;
  bool tray_shown(std::string_view id) override;
  std::expected<void, std::string> eval(WindowId id, const std::string& script) override;
  void deliver_reply(WindowId id, std::uint64_t call_id, bool ok, const std::string& json) override;
  std::expected<void, std::string> deliver_event(WindowId id, std::string_view event,
                                                 const std::string& payload_json) override;

  // Used by the signal handlers.
  BackendHost& host() { return *host_; }
  GtkWin* find(WindowId id);
  void run_queued();

  // gtk_pages.cpp
  std::expected<void, std::string> init_web_context(const ApplicationContext& context);
  WebKitWebView* create_web_view(WindowId id, GtkWin& win, const WindowConfig& config);

 private:
  BackendHost* host_ = nullptr;
  std::thread::id ui_thread_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<WindowId, std::unique_ptr<GtkWin>> windows_;
  std::map<std::string, std::shared_ptr<GtkTray>, std::less<>> trays_;  // gtk_tray.cpp
  GObjectPtr<GdkPixbuf> default_icon_;

  std::mutex queue_mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  bool wake_pending_ = false;
  bool ended_ = false;
  std::atomic<bool> running_{false};
  std::atomic<int> exit_code_{0};
  bool quit_requested_ = false;  // guarded by queue_mutex_
};

}  // namespace hollet::runtime::gtk
