// The test driver: runs the application on the headless backend's loop thread and plays the
// page and the window manager by posting tasks into that loop.
#include "headless_app.h"

#include <atomic>

#include "headless_state.h"

namespace hollet::runtime::headless {

// Drives a running application from a test thread. The constructor starts run_app on a second
// thread; after that, methods either post a task into its loop or lock the shared HeadlessState to
// read and change it directly. A page call goes from call through call_async and post_raw to the
// host's page_message on the loop, and its reply comes back through a promise stored under the
// call id. The state's mutex guards windows, trays, queue and replies, while Impl's own mutex
// guards only the start mark and the final result.
constexpr auto kCallTimeout = std::chrono::seconds(10);

ApplicationContext test_context(std::vector<WindowConfig> windows, PermissionTable table, std::string identifier) {
  ApplicationContext context;
  context.config.product_name = "Test";
  context.config.version = "0.0.1";
  context.config.identifier = std::move(identifier);
  context.config.windows = std::move(windows);
  context.package_info.name = "Test";
  context.authority = *build_runtime_authority(core_plugin_manifests(), std::move(table));
  return context;
}

// `started` and `result` are written by the application's thread under `mutex` and announced
// through `changed`. Everything in `state` is guarded by that object's own mutex instead.
struct HeadlessApp::Impl {
  std::shared_ptr<HeadlessState> state;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  std::optional<std::expected<int, RunError>> result;

  // Takes the state's mutex itself, so callers must have released it. Once the loop is quitting or
  // has ended, the task is destroyed without running and the caller is not told.
  void post(std::move_only_function<void()> task) {
    std::lock_guard lock(state->mutex);
    if (state->ended || state->quitting) return;
    state->tasks.push_back(std::move(task));
    state->wake.notify_all();
  }

  // As the window manager: on the loop, `change` updates the window's record, then the
  // event reaches the core. Nothing happens for a label without a window.
  template <class Change>
  void raise(const std::string& label, WindowEvent event, Change change) {
    // The label is looked up when the task runs, so windows created or destroyed by earlier tasks
    // are taken into account.
    post([state = state, label, event, change]() mutable {
      std::optional<WindowId> id;
      {
        std::lock_guard lock(state->mutex);
        id = state->id_of(label);
        if (id) change(state->windows[*id]);
      }
      // The host is called after the lock is released, because backend hooks it may call in turn
      // take the same mutex.
      if (id) state->host->window_event(*id, event);
    });
  }
};

HeadlessApp::HeadlessApp(AppBuilder builder, ApplicationContext context) : impl_(std::make_unique<Impl>()) {
  auto backend = std::make_unique<HeadlessBackend>();
  // Fetched before the backend moves into the thread, so the driver keeps its own share of the
  // state.
  impl_->state = backend->state();
  // Mark the start once the setup hook has run.
  auto* impl = impl_.get();
  auto parts = std::move(builder).take();
  // The raw `impl` pointer stays valid because the class cannot be copied or moved and the
  // destructor joins the thread before `impl_` is freed.
  parts.setup = [impl, inner = std::move(parts.setup)](App& app) -> std::expected<void, std::string> {
    {
      std::lock_guard lock(impl->state->mutex);
      // Stored before the application's own hook runs, so app() already works for code that hook
      // sets going.
      impl->state->core = app.core();
    }
    if (inner) {
      // A failing hook returns before the start is marked; started() then waits for the result of
      // run_app or its timeout.
      if (auto ok = inner(app); !ok) return ok;
    }
    std::lock_guard lock(impl->mutex);
    impl->started = true;
    impl->changed.notify_all();
    return {};
  };
  builder = AppBuilder(std::move(parts));
  impl_->thread = std::thread(
      [impl, builder = std::move(builder), context = std::move(context), backend = std::move(backend)]() mutable {
        auto result = run_app(std::move(builder), std::move(context), std::move(backend));
        std::lock_guard lock(impl->mutex);
        impl->result = std::move(result);
        impl->changed.notify_all();
      });
}

// Sets the quit flags directly instead of posting a task, so queued tasks are not waited for, only
// the one now running. An exit code chosen by an earlier quit is kept.
HeadlessApp::~HeadlessApp() {
  {
    std::lock_guard lock(impl_->state->mutex);
    if (!impl_->state->quitting) {
      impl_->state->quitting = true;
      impl_->state->exit_code = 0;
    }
  }
  impl_->state->wake.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool HeadlessApp::started(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // The result ends the wait too, so an application that fails during setup does not cost the full
  // timeout.
  impl_->changed.wait_for(lock, timeout, [&] { return impl_->started || impl_->result.has_value(); });
  // An application that started but has already ended also gives false.
  return impl_->started && !impl_->result.has_value();
}

std::optional<std::expected<int, RunError>> HeadlessApp::result(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, timeout, [&] { return impl_->result.has_value(); });
  // Returns a copy, so the result can be asked for repeatedly.
  return impl_->result;
}

// The state holds the core weakly. Before setup, or once the core is gone, the handle is built
// from an empty pointer.
App HeadlessApp::app() const {
  std::lock_guard lock(impl_->state->mutex);
  return App(impl_->state->core.lock());
}

// Replies are matched by `call_id` alone, so it must be the id the core will answer with.
std::future<PageReply> HeadlessApp::post_raw(const std::string& label, std::string text, std::uint64_t call_id,
                                             std::string page_url, bool main_frame) {
  std::promise<PageReply> promise;
  auto future = promise.get_future();
  {
    std::lock_guard lock(impl_->state->mutex);
    // Registered before the message is posted; otherwise a quick reply could find no promise and
    // be dropped.
    impl_->state->replies.emplace(call_id, std::move(promise));
  }
  auto state = impl_->state;
  impl_->post([state, label, text = std::move(text), page_url = std::move(page_url), main_frame] {
    std::optional<WindowId> id;
    {
      std::lock_guard lock(state->mutex);
      id = state->id_of(label);
    }
    // With no window for the label the message goes nowhere, the future stays unready, and call
    // reports a timeout.
    if (id && state->host) state->host->page_message(*id, page_url, main_frame, text);
  });
  return future;
}

std::future<PageReply> HeadlessApp::call_async(const std::string& label, const std::string& command,
                                               nlohmann::json args, std::string page_url, bool main_frame) {
  std::uint64_t id;
  {
    // Numbering under the lock gives calls made from several test threads different ids.
    std::lock_guard lock(impl_->state->mutex);
    id = impl_->state->next_call++;
  }
  nlohmann::json message{{"id", id}, {"cmd", command}, {"args", std::move(args)}};
  return post_raw(label, message.dump(), id, std::move(page_url), main_frame);
}

PageReply HeadlessApp::call(const std::string& label, const std::string& command, nlohmann::json args,
                            std::string page_url, bool main_frame) {
  auto future = call_async(label, command, std::move(args), std::move(page_url), main_frame);
  // After a timeout the promise stays registered, so a late reply still finds it and removes it.
  if (future.wait_for(kCallTimeout) != std::future_status::ready) return PageReply{false, "timeout", "\"timeout\""};
  return future.get();
}

void HeadlessApp::request_close(const std::string& label) {
  WindowEvent event;
  event.kind = WindowEventKind::CloseRequested;
  impl_->raise(label, event, [](WindowRecord&) {});
}

// Changes this window's record alone, unlike the backend's set_focus, which clears the flag on the
// others.
void HeadlessApp::set_focused(const std::string& label, bool focused) {
  WindowEvent event;
  event.kind = WindowEventKind::Focused;
  event.focused = focused;
  impl_->raise(label, event, [focused](WindowRecord& record) { record.focused = focused; });
}

void HeadlessApp::minimize(const std::string& label) {
  auto state = impl_->state;
  // Only the record changes here; no event is sent to the host.
  impl_->post([state, label] {
    std::lock_guard lock(state->mutex);
    if (auto id = state->id_of(label)) state->windows[*id].minimized = true;
  });
}

void HeadlessApp::unrealize(const std::string& label) {
  auto state = impl_->state;
  impl_->post([state, label] {
    std::optional<WindowId> id;
    {
      std::lock_guard lock(state->mutex);
      id = state->id_of(label);
      if (id) {
        auto& record = state->windows[*id];
        // The count forms the upper half of native_handle. For id 3, going from 1 to 2 turns
        // 0x100001003 into 0x200001003. Shape and non-activating input belong to the dropped
        // window, so they must be applied again.
        ++record.realizations;
        record.shape.reset();
        record.non_activating = false;
      }
    }
    if (!id) return;
    WindowEvent event;
    event.kind = WindowEventKind::Unrealized;
    state->host->window_event(*id, event);
  });
}

void HeadlessApp::fail_operation(const std::string& label, const std::string& operation, std::string error) {
  std::lock_guard lock(impl_->state->mutex);
  // Kept by label so that create_window can copy the failures into a window built later.
  auto& by_label = impl_->state->failures_by_label[label];
  if (error.empty())
    by_label.erase(operation);
  else
    by_label[operation] = error;
  // Copies the whole set, so clearing an error reaches an existing window as well. This happens at
  // once, ahead of tasks already queued.
  if (auto id = impl_->state->id_of(label)) impl_->state->windows[*id].failures = by_label;
}

void HeadlessApp::resize(const std::string& label, PhysicalSize inner) {
  WindowEvent event;
  event.kind = WindowEventKind::Resized;
  event.size = inner;
  // The record changes before the event goes out, so a handler asking for facts already sees the
  // new size.
  impl_->raise(label, event, [inner](WindowRecord& record) { record.inner_size = inner; });
}

// Windows already placed are not moved. `primary` is an index into `monitors`.
void HeadlessApp::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary) {
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->monitors = std::move(monitors);
  impl_->state->primary = primary;
}

void HeadlessApp::set_tray_host(bool present) {
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->tray_host = present;
  for (auto& [id, tray] : impl_->state->trays) {
    // Removing the host from a visible icon turns shown from true to false and is reported. A
    // hidden icon stays false and is skipped.
    const bool was = std::exchange(tray.record.shown, tray.record.visible && present);
    if (was == tray.record.shown || !tray.options.on_shown) continue;
    auto handler = tray.options.on_shown;
    const bool shown = tray.record.shown;
    // Pushed straight onto the queue because the mutex is already held here and post would take it
    // again. Handler and value are copied, so the tray may be gone by the time the task runs.
    impl_->state->tasks.push_back([handler, shown] { handler(shown); });
    impl_->state->wake.notify_all();
  }
}

void HeadlessApp::tray_icon_event(const std::string& id, TrayIconEvent event) {
  auto state = impl_->state;
  impl_->post([state, id, event] {
    std::function<void(const TrayIconEvent&)> handler;
    {
      std::lock_guard lock(state->mutex);
      auto found = state->trays.find(id);
      if (found == state->trays.end()) return;
      // Copied out so that it can be called without the lock; a handler may itself use tray
      // functions that lock.
      handler = found->second.options.on_icon;
    }
    if (handler) handler(event);
  });
}

void HeadlessApp::choose_tray_item(const std::string& id, const std::string& item) {
  auto state = impl_->state;
  impl_->post([state, id, item] {
    std::function<void(std::string_view)> handler;
    {
      std::lock_guard lock(state->mutex);
      auto found = state->trays.find(id);
      if (found == state->trays.end()) return;
      handler = found->second.options.on_menu;
    }
    // The handler gets a view of the text held by this task, so it must copy whatever it keeps.
    // The item is not checked against the menu.
    if (handler) handler(item);
  });
}

std::optional<TrayRecord> HeadlessApp::tray(const std::string& id) {
  std::lock_guard lock(impl_->state->mutex);
  auto found = impl_->state->trays.find(id);
  if (found == impl_->state->trays.end()) return std::nullopt;
  return found->second.record;
}

// Used up by the next create_tray, or by the next set_tray_visible on a known id. A second call
// before then replaces the text.
void HeadlessApp::fail_next_tray_operation(std::string error) {
  std::lock_guard lock(impl_->state->mutex);
  impl_->state->tray_failure = std::move(error);
}

std::optional<WindowRecord> HeadlessApp::window(const std::string& label) {
  std::lock_guard lock(impl_->state->mutex);
  auto id = impl_->state->id_of(label);
  if (!id) return std::nullopt;
  // A copy, so later changes on the loop do not show in it.
  return impl_->state->windows[*id];
}

std::vector<WindowRecord> HeadlessApp::windows() {
  std::lock_guard lock(impl_->state->mutex);
  std::vector<WindowRecord> list;
  for (auto& [id, record] : impl_->state->windows) list.push_back(record);
  return list;
}

// Must not be called from the loop thread, which could not run the marker while blocked here. If
// task A queues B, the first marker finds B behind it and reports not idle; the second runs after
// B and finds the queue empty. The round limit stops the wait for an application that keeps
// queueing work.
void HeadlessApp::wait_idle() {
  for (int round = 0; round < 1000; ++round) {
    {
      std::lock_guard lock(impl_->state->mutex);
      if (impl_->state->ended || impl_->state->quitting) return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    auto idle = std::make_shared<std::atomic<bool>>(false);
    // Asked on the loop itself: every task posted before this one has finished by then, while
    // from this thread an empty queue may only mean the last task is still running. A marker
    // the ending loop drops leaves `idle` false, and the next round sees the end.
    impl_->post([done, idle, state = impl_->state] {
      {
        std::lock_guard lock(state->mutex);
        idle->store(state->tasks.empty());
      }
      done->set_value();
    });
    if (future.wait_for(kCallTimeout) != std::future_status::ready || idle->load()) return;
  }
}

}  // namespace hollet::runtime::headless
