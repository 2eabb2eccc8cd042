// An in-process backend for tests: windows are records and the loop is a task queue on its
// own thread. headless_app.h drives it as the page and the window manager would.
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
  std::optional<std::vector<ShapeRect>> shape;                 // none until set
  std::vector<std::string> scripts;                            // scripts run in the page, in order
  std::vector<std::pair<std::string, nlohmann::json>> events;  // events delivered to the page
  unsigned drags = 0;
  std::vector<ResizeDirection> resize_drags;
  unsigned shown_without_activation = 0;
  unsigned shape_sets = 0;         // successful set_shape calls
  bool non_activating = false;     // install_non_activating_input ran
  bool resize_boundaries = false;  // configure_resize_boundaries ran
  unsigned realizations = 1;       // a new platform window (and handle) each time
  // Operations made to fail, by name -> error text: set_shape, show_without_activation,
  // install_non_activating_input, configure_resize_boundaries, native_handle (window
  // messages such as set_always_on_top fail only when the window is gone).
  std::map<std::string, std::string> failures;
};

// A tray icon as built; `shown` is true while the icon is visible and a tray host is present.
struct TrayRecord {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  bool has_icon = false;
  bool visible = false;
  bool shown = false;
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
  std::expected<void, std::string> create_tray(TrayOptions options) override;
  bool has_tray(std::string_view id) override;
  std::expected<void, std::string> set_tray_visible(std::string_view id, bool visible) override;
  bool tray_shown(std::string_view id) override;
  std::expected<void, std::string> eval(WindowId id, const std::string& script) override;
  void deliver_reply(WindowId id, std::uint64_t call_id, bool ok, const std::string& json) override;
  std::expected<void, std::string> deliver_event(WindowId id, std::string_view event,
                                                 const std::string& payload_json) override;

 private:
  std::shared_ptr<HeadlessState> state_;
};

}  // namespace hollet::runtime::headless
