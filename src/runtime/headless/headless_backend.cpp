// Headless backend: the loop is a queue of tasks drained by the thread that runs run_loop;
// windows are plain records changed by the hooks. The test thread plays the page and the
// window manager by posting tasks into the same loop, so every page call and window event
// arrives on the UI thread in order, exactly as with a real backend.
#include "headless_backend.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "headless_state.h"

namespace hollet::runtime::headless {

namespace {

// Carries out window, tray and page operations as changes to records in one HeadlessState, which
// the test driver shares under a single mutex. The thread that calls run_loop becomes the UI
// thread and runs queued tasks in order until quitting is flagged; those left over are dropped.
// Each hook takes the lock for itself, so tasks and handlers run with it released. Scripts and
// events are appended to the window's record, while replies fulfil promises stored by call id.
// Hooks that return a result for an existing window answer an unknown id with the error made here.
std::unexpected<std::string> gone() { return std::unexpected(std::string("no such window")); }

}  // namespace

HeadlessBackend::HeadlessBackend() : state_(std::make_shared<HeadlessState>()) {}
HeadlessBackend::~HeadlessBackend() = default;

// Keeps a plain pointer, so the host must outlive the tasks that use it.
std::expected<void, std::string> HeadlessBackend::init(BackendHost& host, const ApplicationContext&) {
  state_->host = &host;
  return {};
}

int HeadlessBackend::run_loop(std::function<void()> on_started) {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.ui_thread = std::this_thread::get_id();
  }
  // Runs before the first task and without the lock, so it may post or create windows. If it
  // quits, no task runs at all.
  on_started();
  for (;;) {
    std::move_only_function<void()> task;
    {
      std::unique_lock lock(s.mutex);
      // The condition is checked before sleeping, so a task posted before this point is not
      // missed.
      s.wake.wait(lock, [&] { return s.quitting || !s.tasks.empty(); });
      // Checked before a task is taken: with three tasks queued and the first one quitting, the
      // other two do not run.
      if (s.quitting) break;
      // Moved out under the lock but run after it is released, because the task may post more work
      // or call hooks that lock.
      task = std::move(s.tasks.front());
      s.tasks.pop_front();
    }
    task();
  }
  std::deque<std::move_only_function<void()>> dropped;
  int code;
  {
    std::lock_guard lock(s.mutex);
    // Set under the same lock that empties the queue, so post cannot slip a task in between.
    s.ended = true;
    dropped.swap(s.tasks);
    code = s.exit_code;
  }
  // Destroyed without the lock, since destructors of captured objects may call back into functions
  // that take it.
  dropped.clear();
  return code;
}

// The first call decides the exit code: after quit(3), quit(0) changes nothing. A task that is
// running finishes first.
void HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->quitting) return;
    state_->quitting = true;
    state_->exit_code = code;
  }
  state_->wake.notify_all();
}

// True means only that the task was queued; a quit before its turn still drops it. After false it
// has been destroyed without running.
bool HeadlessBackend::post(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended || state_->quitting) return false;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_all();
  return true;
}

bool HeadlessBackend::on_ui_thread() const {
  std::lock_guard lock(state_->mutex);
  return state_->ui_thread == std::this_thread::get_id();
}

std::expected<void, std::string> HeadlessBackend::create_window(WindowId id, const WindowConfig& config) {
  std::lock_guard lock(state_->mutex);
  WindowRecord record;
  record.id = id;
  record.config = config;
  record.url = std::string(kAppOrigin) + "/" + config.page;
  record.visible = config.visible;
  record.focusable = config.focusable;
  // A window that starts hidden or cannot take focus does not start focused, whatever its
  // configuration asks for.
  record.focused = config.visible && config.focused && config.focusable;
  record.always_on_top = config.always_on_top;
  record.inner_size = {config.width, config.height};
  // Picks up failures the test set for this label before the window existed.
  if (auto failing = state_->failures_by_label.find(config.label); failing != state_->failures_by_label.end())
    record.failures = failing->second;
  if (config.center && !state_->monitors.empty()) {
    // The first monitor is used when no primary is set.
    auto& area = state_->monitors[state_->primary.value_or(0)].work_area;
    // Centres in the work area: 800 wide in 1920 gives an offset of (1920 - 800) / 2 = 560. The
    // minimum keeps the difference from going below zero, so a window 2400 wide gets offset 0 and
    // starts at the area's left edge.
    record.position = {area.x + static_cast<std::int32_t>((area.width - std::min(area.width, config.width)) / 2),
                       area.y + static_cast<std::int32_t>((area.height - std::min(area.height, config.height)) / 2)};
  }
  state_->windows.emplace(id, std::move(record));
  return {};
}

// An unknown id is ignored.
void HeadlessBackend::destroy_window(WindowId id) {
  std::lock_guard lock(state_->mutex);
  state_->windows.erase(id);
}

namespace {
// `change` runs with the mutex held, so it must touch only the record and not call anything that
// locks the state.
template <class F>
std::expected<void, std::string> with_record(HeadlessState& s, WindowId id, F change) {
  std::lock_guard lock(s.mutex);
  auto found = s.windows.find(id);
  if (found == s.windows.end()) return gone();
  change(found->second);
  return {};
}

// Like with_record, unless the test made `operation` fail for this window.
template <class F>
std::expected<void, std::string> failable(HeadlessState& s, WindowId id, const std::string& operation, F change) {
  std::lock_guard lock(s.mutex);
  auto found = s.windows.find(id);
  if (found == s.windows.end()) return gone();
  // Tested before the change, so a failed operation leaves the record as it was. The failure stays
  // in force until the test clears it.
  if (auto failing = found->second.failures.find(operation); failing != found->second.failures.end())
    return std::unexpected(failing->second);
  change(found->second);
  return {};
}
}  // namespace

// Showing does not give the window focus; that takes a separate set_focus.
std::expected<void, std::string> HeadlessBackend::show(WindowId id) {
  return with_record(*state_, id, [](WindowRecord& r) { r.visible = true; });
}
std::expected<void, std::string> HeadlessBackend::hide(WindowId id) {
  return with_record(*state_, id, [](WindowRecord& r) {
    r.visible = false;
    // A hidden window does not keep the focus, and no other window receives it.
    r.focused = false;
  });
}
std::expected<void, std::string> HeadlessBackend::unminimize(WindowId id) {
  return with_record(*state_, id, [](WindowRecord& r) { r.minimized = false; });
}
std::expected<void, std::string> HeadlessBackend::set_focus(WindowId id) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->windows.find(id);
  if (found == state_->windows.end()) return gone();
  // A window that cannot take focus is left as it is, as a window manager would, unless its
  // non-activating input hands it the keyboard.
  if ((!found->second.focusable && !found->second.non_activating) || !found->second.visible) return {};
  // One pass sets the target and clears the rest, leaving exactly one window focused.
  for (auto& [other, record] : state_->windows) record.focused = other == id;
  return {};
}
std::expected<void, std::string> HeadlessBackend::set_focusable(WindowId id, bool focusable) {
  return with_record(*state_, id, [focusable](WindowRecord& r) {
    r.focusable = focusable;
    // Making the window focusable again does not bring the focus back.
    if (!focusable) r.focused = false;
  });
}
std::expected<void, std::string> HeadlessBackend::set_always_on_top(WindowId id, bool on_top) {
  return with_record(*state_, id, [on_top](WindowRecord& r) { r.always_on_top = on_top; });
}
std::expected<void, std::string> HeadlessBackend::show_without_activation(WindowId id) {
  return failable(*state_, id, "show_without_activation", [](WindowRecord& r) {
    r.visible = true;
    r.minimized = false;
    // The count lets a test tell this path from a plain show. The focus flag is left alone.
    ++r.shown_without_activation;
  });
}
std::expected<void, std::string> HeadlessBackend::toggle_maximize(WindowId id) {
  // Only the flag flips; position and size keep their values.
  return with_record(*state_, id, [](WindowRecord& r) { r.maximized = !r.maximized; });
}
std::expected<void, std::string> HeadlessBackend::start_dragging(WindowId id) {
  return with_record(*state_, id, [](WindowRecord& r) { ++r.drags; });
}
std::expected<void, std::string> HeadlessBackend::start_resize_dragging(WindowId id, ResizeDirection direction) {
  // Directions are kept in the order of the calls.
  return with_record(*state_, id, [direction](WindowRecord& r) { r.resize_drags.push_back(direction); });
}
std::expected<void, std::string> HeadlessBackend::set_position(WindowId id, PhysicalPosition position) {
  return with_record(*state_, id, [position](WindowRecord& r) { r.position = position; });
}
// Only the record changes. No Resized event is raised here, unlike the driver's resize.
std::expected<void, std::string> HeadlessBackend::set_size(WindowId id, PhysicalSize inner) {
  return with_record(*state_, id, [inner](WindowRecord& r) { r.inner_size = inner; });
}
std::expected<void, std::string> HeadlessBackend::set_shape(WindowId id, const std::vector<ShapeRect>& rects) {
  return failable(*state_, id, "set_shape", [&rects](WindowRecord& r) {
    // An empty list still counts as a shape that was set, as distinct from the unset state left by
    // unrealize.
    r.shape = rects;
    ++r.shape_sets;
  });
}
// Lets set_focus work on a window that is not focusable, until unrealize clears it.
std::expected<void, std::string> HeadlessBackend::install_non_activating_input(WindowId id) {
  return failable(*state_, id, "install_non_activating_input", [](WindowRecord& r) { r.non_activating = true; });
}
std::expected<void, std::string> HeadlessBackend::configure_resize_boundaries(WindowId id) {
  return failable(*state_, id, "configure_resize_boundaries", [](WindowRecord& r) { r.resize_boundaries = true; });
}

// The values are filled in by position, and neighbours share types, so their order must follow the
// fields of WindowFacts; a swap would still compile. The title is the one given at creation.
std::expected<Backend::WindowFacts, std::string> HeadlessBackend::facts(WindowId id) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->windows.find(id);
  if (found == state_->windows.end()) return gone();
  auto& r = found->second;
  // No decorations here: the content starts where the window does.
  return WindowFacts{r.position,  r.position,  r.inner_size, r.inner_size,    r.scale_factor, r.visible,
                     r.minimized, r.maximized, r.focused,    r.always_on_top, r.focusable,    r.config.title};
}

std::expected<std::uint64_t, std::string> HeadlessBackend::native_handle(WindowId id) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->windows.find(id);
  if (found == state_->windows.end()) return gone();
  if (auto failing = found->second.failures.find("native_handle"); failing != found->second.failures.end())
    return std::unexpected(failing->second);
  // The realization count sits above the low 32 bits, so a window made again gets a new handle: id
  // 1 with count 2 gives 0x200001001. The added 0x1000 keeps the value from being zero even for id
  // 0 and count 0.
  return (std::uint64_t(found->second.realizations) << 32) + 0x1000 + id;
}

std::expected<std::vector<Monitor>, std::string> HeadlessBackend::monitors() {
  std::lock_guard lock(state_->mutex);
  return state_->monitors;
}

std::expected<std::optional<Monitor>, std::string> HeadlessBackend::primary_monitor() {
  std::lock_guard lock(state_->mutex);
  // The index is checked against the current list, which the test can replace. Having no primary
  // is an empty success, not an error.
  if (!state_->primary || *state_->primary >= state_->monitors.size()) return std::optional<Monitor>();
  return std::optional<Monitor>(state_->monitors[*state_->primary]);
}

std::expected<std::optional<Monitor>, std::string> HeadlessBackend::monitor_of(WindowId id) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->windows.find(id);
  if (found == state_->windows.end()) return gone();
  if (state_->monitors.empty()) return std::optional<Monitor>();
  auto& r = found->second;
  // The window's centre decides: at x 1800 with width 400 it is 2000, on a monitor that starts at
  // 1920. The 64-bit sums do not overflow near the 32-bit limits.
  std::int64_t cx = r.position.x + std::int64_t(r.inner_size.width) / 2;
  std::int64_t cy = r.position.y + std::int64_t(r.inner_size.height) / 2;
  for (auto& monitor : state_->monitors) {
    // The right and bottom edges are excluded, so a centre at exactly 1920 belongs to the monitor
    // starting there and not to the one ending there.
    if (cx >= monitor.position.x && cx < monitor.position.x + std::int64_t(monitor.size.width) &&
        cy >= monitor.position.y && cy < monitor.position.y + std::int64_t(monitor.size.height))
      return std::optional<Monitor>(monitor);
  }
  // A centre outside every monitor falls back to the first in the list, not to the primary.
  return std::optional<Monitor>(state_->monitors.front());
}

std::expected<void, std::string> HeadlessBackend::create_tray(TrayOptions options) {
  std::lock_guard lock(state_->mutex);
  // Taking the failure also clears it, so it strikes once, and before anything is stored.
  if (auto failure = std::exchange(state_->tray_failure, std::nullopt)) return std::unexpected(*failure);
  // A new icon starts visible, but counts as shown only if a tray host is present.
  TrayRecord record{options.id, options.tooltip,  options.menu, options.menu_on_left_click, options.icon.has_value(),
                    true,       state_->tray_host};
  // Copied first because the next line moves `options` away while the key is still needed. An icon
  // with the same id is replaced.
  std::string id = options.id;
  state_->trays.insert_or_assign(id, HeadlessState::Tray{std::move(record), std::move(options)});
  return {};
}

bool HeadlessBackend::has_tray(std::string_view id) {
  std::lock_guard lock(state_->mutex);
  return state_->trays.find(id) != state_->trays.end();
}

std::expected<void, std::string> HeadlessBackend::set_tray_visible(std::string_view id, bool visible) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->trays.find(id);
  // Answered before the pending failure is looked at, so an unknown id does not use it up.
  if (found == state_->trays.end()) return std::unexpected(std::string("no such tray icon"));
  if (auto failure = std::exchange(state_->tray_failure, std::nullopt)) return std::unexpected(*failure);
  found->second.record.visible = visible;
  // Without a tray host, asking for visible leaves shown at false, so nothing is reported. The
  // wish is remembered, and set_tray_host applies it when a host appears.
  const bool was = std::exchange(found->second.record.shown, visible && state_->tray_host);
  if (was != found->second.record.shown && found->second.options.on_shown) {
    // Reported from the loop like a real host's signal, never from inside this call.
    auto handler = found->second.options.on_shown;
    const bool shown = found->second.record.shown;
    state_->tasks.push_back([handler, shown] { handler(shown); });
    state_->wake.notify_all();
  }
  return {};
}

// An icon set visible while no tray host is present gives false, as does an unknown id.
bool HeadlessBackend::tray_shown(std::string_view id) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->trays.find(id);
  return found != state_->trays.end() && found->second.record.shown;
}

std::expected<void, std::string> HeadlessBackend::eval(WindowId id, const std::string& script) {
  // The script is only recorded for the test to inspect; nothing runs it.
  return with_record(*state_, id, [&script](WindowRecord& r) { r.scripts.push_back(script); });
}

void HeadlessBackend::deliver_reply(WindowId, std::uint64_t call_id, bool ok, const std::string& json) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->replies.find(call_id);
  // Covers a second reply to the same call, since the first one removed the entry.
  if (found == state_->replies.end()) return;
  // Parsing does not throw: malformed text gives a discarded JSON value, and the raw text is
  // passed along beside it.
  found->second.set_value(PageReply{ok, nlohmann::json::parse(json, nullptr, false), json});
  state_->replies.erase(found);
}

std::expected<void, std::string> HeadlessBackend::deliver_event(WindowId id, std::string_view event,
                                                                const std::string& payload_json) {
  return with_record(*state_, id, [&](WindowRecord& r) {
    // Events are kept in order of delivery. A malformed payload is stored as a discarded value
    // instead of throwing.
    r.events.emplace_back(std::string(event), nlohmann::json::parse(payload_json, nullptr, false));
  });
}

// ---- test context ----

}  // namespace hollet::runtime::headless
