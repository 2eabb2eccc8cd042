// GTK 3 backend: the GTK main loop is the UI thread; posted tasks go into one queue that an
// idle callback drains, always later than the poster (tasks still queued when the loop ends are destroyed, closing
// their reply channels). Windows are GtkWindows holding one web view each: undecorated and transparent through an RGBA
// visual, minimum size through geometry hints, not focusable through accept-focus/focus-on-map (WM_HINTS input false).
// Geometry crosses this file in physical pixels and is divided by the window's scale factor for GTK.
#include "gtk_backend.h"

#include <gdk/gdkx.h>

#include <cmath>
#include <utility>

#include "../paths.h"
#include "font_aliases.h"
#include "gtk_internal.h"

namespace hollet::runtime::gtk {
namespace {

int scale_of(GtkWin& win) { return std::max(1, gtk_widget_get_scale_factor(win.window)); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* target = static_cast<SignalTarget*>(data);
  WindowEvent event;
  event.kind = WindowEventKind::CloseRequested;
  target->backend->host().window_event(target->id, event);
  return TRUE;  // the core destroys the window unless the close was cancelled
}

// Gives the window its own focus mode back after set_focus handed it the keyboard.
void end_keyboard_hand_off(GtkWin& win) {
  if (!win.focus_granted) return;
  win.focus_granted = false;
  gtk_window_set_accept_focus(GTK_WINDOW(win.window), win.focusable);
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  auto* target = static_cast<SignalTarget*>(data);
  if (GtkWin* win = target->backend->find(target->id)) {
    win->focused = focus->in;
    // A keyboard hand-off lasts until the focus leaves: the window is non-activating again.
    if (!focus->in) end_keyboard_hand_off(*win);
  }
  WindowEvent event;
  event.kind = WindowEventKind::Focused;
  event.focused = focus->in;
  target->backend->host().window_event(target->id, event);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, gpointer data) {
  auto* target = static_cast<SignalTarget*>(data);
  GtkWin* win = target->backend->find(target->id);
  if (!win) return FALSE;
  int scale = scale_of(*win);
  PhysicalPosition position{configure->x * scale, configure->y * scale};
  PhysicalSize size{static_cast<std::uint32_t>(configure->width * scale),
                    static_cast<std::uint32_t>(configure->height * scale)};
  if (position != win->last_position) {
    win->last_position = position;
    WindowEvent event;
    event.kind = WindowEventKind::Moved;
    event.position = position;
    target->backend->host().window_event(target->id, event);
  }
  if (size != win->last_size) {
    win->last_size = size;
    WindowEvent event;
    event.kind = WindowEventKind::Resized;
    event.size = size;
    target->backend->host().window_event(target->id, event);
  }
  return FALSE;
}

// The region and the hand-off state belonged to the X window that is gone.
void on_unrealize(GtkWidget*, gpointer data) {
  auto* target = static_cast<SignalTarget*>(data);
  if (GtkWin* win = target->backend->find(target->id)) win->focus_granted = false;
  WindowEvent event;
  event.kind = WindowEventKind::Unrealized;
  target->backend->host().window_event(target->id, event);
}

// Whether the window is realized on X11, where its input shape and WM hints live.
bool has_x11_window(GtkWin& win) {
  GdkWindow* gdk_window = gtk_widget_get_window(win.window);
  return gdk_window && GDK_IS_X11_WINDOW(gdk_window);
}

gboolean on_state(GtkWidget*, GdkEventWindowState* state, gpointer data) {
  auto* target = static_cast<SignalTarget*>(data);
  if (GtkWin* win = target->backend->find(target->id)) {
    win->minimized = state->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    win->maximized = state->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  }
  return FALSE;
}

// Before a hidden window is mapped again: its place and its keep-above go into the hints it is
// mapped with, as a window manager drops both from a withdrawn window. Accept-focus and
// focus-on-map are GTK's own and reach the new WM_HINTS by themselves.
void prepare_to_show(GtkWin& win) {
  if (gtk_widget_get_visible(win.window)) return;
  GtkWindow* w = GTK_WINDOW(win.window);
  win.mapping = true;
  gtk_window_set_keep_above(w, win.always_on_top);
  if (win.hidden_at) {
    gtk_window_set_position(w, GTK_WIN_POS_NONE);
    gtk_window_move(w, win.hidden_at->x, win.hidden_at->y);
  }
}

// Once mapped: a window manager that placed or stacked the window on its own is told again.
gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* target = static_cast<SignalTarget*>(data);
  GtkWin* win = target->backend->find(target->id);
  if (!win) return FALSE;
  win->mapping = false;
  if (GdkWindow* gdk_window = gtk_widget_get_window(win->window)) {
    if (win->always_on_top) gdk_window_set_keep_above(gdk_window, TRUE);
    if (auto at = std::exchange(win->hidden_at, std::nullopt)) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk_window, &frame);
      if (frame.x != at->x || frame.y != at->y) gtk_window_move(GTK_WINDOW(win->window), at->x, at->y);
    }
  }
  return FALSE;
}

GdkWindowEdge edge_of(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::North:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::East:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::South:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::West:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeDirection::NorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::SouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::SouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::NorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The pointer's root position while its primary button is held; none otherwise.
std::optional<std::pair<int, int>> held_pointer(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!pointer || !gdk_window) return std::nullopt;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return std::pair{x, y};
}

Monitor monitor_record(GdkMonitor* monitor) {
  Monitor record;
  int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  if (model && *model) record.name = model;
  record.position = {geometry.x * scale, geometry.y * scale};
  record.size = {static_cast<std::uint32_t>(geometry.width * scale),
                 static_cast<std::uint32_t>(geometry.height * scale)};
  record.work_area = {work.x * scale, work.y * scale, static_cast<std::uint32_t>(work.width * scale),
                      static_cast<std::uint32_t>(work.height * scale)};
  record.scale_factor = scale;
  return record;
}

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

GtkBackend::~GtkBackend() {
  for (auto& [id, win] : windows_)
    if (win->window) gtk_widget_destroy(win->window);
  windows_.clear();
}

std::expected<void, std::string> GtkBackend::init(BackendHost& host, const ApplicationContext& context) {
  host_ = &host;
  ui_thread_ = std::this_thread::get_id();
  // Only speed depends on it: without the aliases the page's type is found the slow way.
  if (auto folder = resolve_runtime_dir(context.config.identifier, process_environment()))
    (void)use_font_aliases(*folder);
  // The outline and non-activating input are X11 facilities; prefer X11 under Wayland too.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  if (context.default_window_icon &&
      context.default_window_icon->rgba.size() ==
          std::size_t(context.default_window_icon->width) * context.default_window_icon->height * 4) {
    auto& icon = *context.default_window_icon;
    // Refers to the constant pixels in place.
    default_icon_.reset(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_default_icon(default_icon_.get());
  }
  g_set_prgname(context.config.identifier.c_str());
  g_set_application_name(context.config.product_name.c_str());
  return init_web_context(context);
}

int GtkBackend::run_loop(std::function<void()> on_started) {
  running_ = true;
  auto* start = new std::function<void()>(std::move(on_started));
  // Before anything posted meanwhile: windows and the setup hook come first.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      start, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  bool quit_before = false;
  {
    std::lock_guard lock(queue_mutex_);
    quit_before = quit_requested_;
  }
  if (!quit_before) gtk_main();
  running_ = false;
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  dropped.clear();
  return exit_code_;
}

void GtkBackend::quit(int code) {
  {
    std::lock_guard lock(queue_mutex_);
    if (quit_requested_) return;
    quit_requested_ = true;
  }
  exit_code_ = code;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

bool GtkBackend::post(std::move_only_function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(queue_mutex_);
    if (ended_ || quit_requested_) return false;
    queue_.push_back(std::move(task));
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) {
    // Always deferred, also on the UI thread itself: a window message sent by a command
    // takes effect after the command has returned.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<GtkBackend*>(data)->run_queued();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return true;
}

void GtkBackend::run_queued() {
  for (;;) {
    std::move_only_function<void()> task;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty() || quit_requested_) {
        wake_pending_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

GtkWin* GtkBackend::find(WindowId id) {
  auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}

std::expected<void, std::string> GtkBackend::create_window(WindowId id, const WindowConfig& config) {
  auto win = std::make_unique<GtkWin>();
  win->target = std::make_unique<SignalTarget>(SignalTarget{this, id});
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return std::unexpected("could not create the window \"" + config.label + "\"");
  win->window = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_role(w, config.label.c_str());
  gtk_window_set_default_size(w, static_cast<int>(config.width), static_cast<int>(config.height));
  if (config.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_size->width);
    hints.min_height = static_cast<int>(config.min_size->height);
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_deletable(w, config.closable);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_keep_above(w, config.always_on_top);
  win->always_on_top = config.always_on_top;
  win->focusable = config.focusable;
  gtk_window_set_accept_focus(w, config.focusable);
  gtk_window_set_focus_on_map(w, config.focusable && config.focused);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  auto* target = win->target.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), target);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), target);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), target);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), target);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), target);
  g_signal_connect(window, "unrealize", G_CALLBACK(on_unrealize), target);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), target);

  auto* raw = win.get();
  windows_.emplace(id, std::move(win));
  raw->view = create_web_view(id, *raw, config);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(raw->view));
  gtk_widget_show(GTK_WIDGET(raw->view));
  gtk_widget_realize(window);
  if (config.visible) gtk_widget_show(window);
  return {};
}

void GtkBackend::destroy_window(WindowId id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) return;
  auto win = std::move(found->second);
  windows_.erase(found);
  g_signal_handlers_disconnect_by_data(win->window, win->target.get());
  if (win->content) {
    g_signal_handlers_disconnect_by_data(win->content.get(), win->target.get());
    win->content.reset();
  }
  // This may run inside one of the window's own signal handlers (a page call, a close
  // request): hide it now and let the loop destroy it once the handler has returned.
  gtk_widget_hide(win->window);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
      },
      win->window, nullptr);
}

std::expected<void, std::string> GtkBackend::show(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  prepare_to_show(*win);
  gtk_widget_show(win->window);
  return {};
}

std::expected<void, std::string> GtkBackend::hide(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  GdkWindow* gdk_window = gtk_widget_get_window(win->window);
  if (gdk_window && gtk_widget_get_mapped(win->window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    win->hidden_at = GdkPoint{frame.x, frame.y};
  }
  // A keyboard hand-off ends with the hide: the window comes back in its own mode.
  end_keyboard_hand_off(*win);
  gtk_widget_hide(win->window);
  return {};
}

std::expected<void, std::string> GtkBackend::unminimize(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  gtk_window_deiconify(GTK_WINDOW(win->window));
  return {};
}

std::expected<void, std::string> GtkBackend::set_focus(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  GtkWindow* w = GTK_WINDOW(win->window);
  // A window being shown again (a reveal) comes back in its own mode: no hand-off, which only
  // a window already on screen gets when the page asks for the keyboard.
  if (!win->focusable && win->non_activating && has_x11_window(*win) && !win->mapping) {
    // Keyboard hand-off: accept the focus for now and ask for it with the time of the
    // player's last press, which the window manager's focus-stealing rules accept.
    win->focus_granted = true;
    gtk_window_set_accept_focus(w, TRUE);
    GdkWindow* gdk_window = gtk_widget_get_window(win->window);
    guint32 time = gdk_x11_display_get_user_time(gdk_window_get_display(gdk_window));
    gtk_window_present_with_time(w, time ? time : gdk_x11_get_server_time(gdk_window));
    return {};
  }
  gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  return {};
}

std::expected<void, std::string> GtkBackend::set_focusable(WindowId id, bool focusable) {
  GtkWin* win = find(id);
  if (!win) return gone();
  win->focusable = focusable;
  win->focus_granted = false;
  gtk_window_set_accept_focus(GTK_WINDOW(win->window), focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(win->window), focusable);
  return {};
}

std::expected<void, std::string> GtkBackend::set_always_on_top(WindowId id, bool on_top) {
  GtkWin* win = find(id);
  if (!win) return gone();
  gtk_window_set_keep_above(GTK_WINDOW(win->window), on_top);
  win->always_on_top = on_top;
  return {};
}

std::expected<void, std::string> GtkBackend::show_without_activation(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  GtkWindow* w = GTK_WINDOW(win->window);
  gboolean focus_on_map = gtk_window_get_focus_on_map(w);
  gtk_window_set_focus_on_map(w, FALSE);
  prepare_to_show(*win);
  gtk_widget_show(win->window);
  gtk_window_deiconify(w);
  gtk_window_set_focus_on_map(w, focus_on_map);
  return {};
}

std::expected<void, std::string> GtkBackend::toggle_maximize(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  if (gtk_window_is_maximized(GTK_WINDOW(win->window)))
    gtk_window_unmaximize(GTK_WINDOW(win->window));
  else
    gtk_window_maximize(GTK_WINDOW(win->window));
  return {};
}

std::expected<void, std::string> GtkBackend::start_dragging(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  auto pointer = held_pointer(win->window);
  if (!pointer) return std::unexpected(std::string("the primary button is not held"));
  gtk_window_begin_move_drag(GTK_WINDOW(win->window), 1, pointer->first, pointer->second, GDK_CURRENT_TIME);
  return {};
}

std::expected<void, std::string> GtkBackend::start_resize_dragging(WindowId id, ResizeDirection direction) {
  GtkWin* win = find(id);
  if (!win) return gone();
  auto pointer = held_pointer(win->window);
  if (!pointer) return std::unexpected(std::string("the primary button is not held"));
  gtk_window_begin_resize_drag(GTK_WINDOW(win->window), edge_of(direction), 1, pointer->first, pointer->second,
                               GDK_CURRENT_TIME);
  return {};
}

std::expected<void, std::string> GtkBackend::set_position(WindowId id, PhysicalPosition position) {
  GtkWin* win = find(id);
  if (!win) return gone();
  int scale = scale_of(*win);
  win->hidden_at.reset();  // a move asked for while hidden is where it comes back
  gtk_window_move(GTK_WINDOW(win->window), position.x / scale, position.y / scale);
  return {};
}

std::expected<void, std::string> GtkBackend::set_size(WindowId id, PhysicalSize inner) {
  GtkWin* win = find(id);
  if (!win) return gone();
  int scale = scale_of(*win);
  gtk_window_resize(GTK_WINDOW(win->window), std::max(1, static_cast<int>(inner.width) / scale),
                    std::max(1, static_cast<int>(inner.height) / scale));
  return {};
}

std::expected<void, std::string> GtkBackend::set_shape(WindowId id, const std::vector<ShapeRect>& rects) {
  GtkWin* win = find(id);
  if (!win) return gone();
  double scale = scale_of(*win);
  RegionPtr owned(cairo_region_create());
  cairo_region_t* region = owned.get();
  for (auto& rect : rects) {
    // Cover every logical pixel the physical rectangle touches.
    int left = static_cast<int>(std::floor(rect.left / scale));
    int top = static_cast<int>(std::floor(rect.top / scale));
    int right = static_cast<int>(std::ceil(rect.right / scale));
    int bottom = static_cast<int>(std::ceil(rect.bottom / scale));
    if (right <= left || bottom <= top) continue;
    cairo_rectangle_int_t part{left, top, right - left, bottom - top};
    cairo_region_union_rectangle(region, &part);
  }
  if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string("Could not create the Hollet outline"));
  GdkDisplay* display = gtk_widget_get_display(win->window);
  gdk_x11_display_error_trap_push(display);
  gtk_widget_input_shape_combine_region(win->window, region);
  // Without a compositor the transparent parts would show black: clip the drawing too.
  if (!gdk_screen_is_composited(gtk_widget_get_screen(win->window)))
    gtk_widget_shape_combine_region(win->window, region);
  // The X server refuses a shape only by an asynchronous error: wait for it here.
  if (gdk_x11_display_error_trap_pop(display) != 0)
    return std::unexpected(std::string("Could not apply the Hollet outline"));
  return {};
}

std::expected<void, std::string> GtkBackend::install_non_activating_input(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  // accept-focus false (WM_HINTS input False) already keeps clicks from activating the
  // window; what is added here is the hand-off through set_focus.
  if (!has_x11_window(*win)) return std::unexpected(std::string("Could not configure non-activating window input"));
  win->non_activating = true;
  return {};
}

std::expected<void, std::string> GtkBackend::configure_resize_boundaries(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  // An undecorated GTK window has no resize edges of GTK's or the window manager's own:
  // only the page's handles resize it. What remains to check is the X window itself.
  if (!has_x11_window(*win)) return std::unexpected(std::string("Could not configure HUD resize boundaries"));
  return {};
}

std::expected<Backend::WindowFacts, std::string> GtkBackend::facts(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  GtkWindow* w = GTK_WINDOW(win->window);
  int scale = scale_of(*win);
  WindowFacts facts;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  facts.inner_size = {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  facts.outer_size = facts.inner_size;
  if (GdkWindow* gdk_window = gtk_widget_get_window(win->window); gdk_window && gtk_widget_get_mapped(win->window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    facts.outer_position = {frame.x * scale, frame.y * scale};
    facts.outer_size = {static_cast<std::uint32_t>(frame.width * scale),
                        static_cast<std::uint32_t>(frame.height * scale)};
    gdk_window_get_origin(gdk_window, &x, &y);
    facts.inner_position = {x * scale, y * scale};
  } else {
    gtk_window_get_position(w, &x, &y);
    facts.outer_position = {x * scale, y * scale};
    facts.inner_position = facts.outer_position;
  }
  facts.scale_factor = scale;
  facts.visible = gtk_widget_get_visible(win->window);
  facts.minimized = win->minimized;
  facts.maximized = gtk_window_is_maximized(w);
  facts.focused = gtk_window_has_toplevel_focus(w);
  facts.always_on_top = win->always_on_top;
  facts.focusable = win->focusable;
  const char* title = gtk_window_get_title(w);
  facts.title = title ? title : "";
  return facts;
}

std::expected<std::uint64_t, std::string> GtkBackend::native_handle(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  GdkWindow* gdk_window = gtk_widget_get_window(win->window);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window))
    return std::unexpected(std::string("the window has no X11 handle"));
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk_window));
}

std::expected<std::vector<Monitor>, std::string> GtkBackend::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected(std::string("no display"));
  std::vector<Monitor> list;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) list.push_back(monitor_record(monitor));
  return list;
}

std::expected<std::optional<Monitor>, std::string> GtkBackend::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected(std::string("no display"));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_record(monitor));
}

std::expected<std::optional<Monitor>, std::string> GtkBackend::monitor_of(WindowId id) {
  GtkWin* win = find(id);
  if (!win) return gone();
  GdkDisplay* display = gtk_widget_get_display(win->window);
  GdkWindow* gdk_window = gtk_widget_get_window(win->window);
  if (!display || !gdk_window) return std::optional<Monitor>();
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_record(monitor));
}

}  // namespace hollet::runtime::gtk
