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

#include "../core.h"

namespace hollet::runtime::headless {

constexpr auto CALL_TIMEOUT = std::chrono::seconds(10);

struct HeadlessState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::move_only_function<void()>> tasks;
    bool quitting = false;
    bool ended = false;
    int exit_code = 0;
    std::thread::id ui_thread;
    BackendHost* host = nullptr;
    std::weak_ptr<detail::Core> core;

    std::map<WindowId, WindowRecord> windows;
    std::vector<Monitor> monitors{Monitor{"HEADLESS-1", {0, 0}, {1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
    std::optional<std::size_t> primary = 0;

    std::map<std::uint64_t, std::promise<PageReply>> replies;
    std::map<std::string, std::map<std::string, std::string>> failures_by_label;
    std::uint64_t next_call = 1;

    std::optional<WindowId> id_of(const std::string& label) {
        for (auto& [id, record] : windows)
            if (record.config.label == label) return id;
        return std::nullopt;
    }
};

namespace {

std::unexpected<std::string> gone() { return std::unexpected(std::string("no such window")); }

}  // namespace

HeadlessBackend::HeadlessBackend() : state_(std::make_shared<HeadlessState>()) {}
HeadlessBackend::~HeadlessBackend() = default;

std::expected<void, std::string> HeadlessBackend::init(BackendHost& host, const ApplicationContext&) {
    state_->host = &host;
    if (auto* core = dynamic_cast<detail::Core*>(&host)) state_->core = core->weak_from_this();
    return {};
}

int HeadlessBackend::run_loop(std::function<void()> on_started) {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.ui_thread = std::this_thread::get_id();
    }
    on_started();
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&] { return s.quitting || !s.tasks.empty(); });
            if (s.quitting) break;
            task = std::move(s.tasks.front());
            s.tasks.pop_front();
        }
        task();
    }
    std::deque<std::move_only_function<void()>> dropped;
    int code;
    {
        std::lock_guard lock(s.mutex);
        s.ended = true;
        dropped.swap(s.tasks);
        code = s.exit_code;
    }
    dropped.clear();
    return code;
}

void HeadlessBackend::quit(int code) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->quitting) return;
        state_->quitting = true;
        state_->exit_code = code;
    }
    state_->wake.notify_all();
}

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
    record.url = std::string(APP_ORIGIN) + "/" + config.page;
    record.visible = config.visible;
    record.focusable = config.focusable;
    record.focused = config.visible && config.focused && config.focusable;
    record.always_on_top = config.always_on_top;
    record.inner_size = {config.width, config.height};
    if (auto failing = state_->failures_by_label.find(config.label); failing != state_->failures_by_label.end())
        record.failures = failing->second;
    if (config.center && !state_->monitors.empty()) {
        auto& area = state_->monitors[state_->primary.value_or(0)].work_area;
        record.position = {area.x + static_cast<std::int32_t>((area.width - std::min(area.width, config.width)) / 2),
                           area.y + static_cast<std::int32_t>((area.height - std::min(area.height, config.height)) / 2)};
    }
    state_->windows.emplace(id, std::move(record));
    return {};
}

void HeadlessBackend::destroy_window(WindowId id) {
    std::lock_guard lock(state_->mutex);
    state_->windows.erase(id);
}

namespace {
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
    if (auto failing = found->second.failures.find(operation); failing != found->second.failures.end())
        return std::unexpected(failing->second);
    change(found->second);
    return {};
}
}  // namespace

std::expected<void, std::string> HeadlessBackend::show(WindowId id) {
    return with_record(*state_, id, [](WindowRecord& r) { r.visible = true; });
}
std::expected<void, std::string> HeadlessBackend::hide(WindowId id) {
    return with_record(*state_, id, [](WindowRecord& r) {
        r.visible = false;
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
    for (auto& [other, record] : state_->windows) record.focused = other == id;
    return {};
}
std::expected<void, std::string> HeadlessBackend::set_focusable(WindowId id, bool focusable) {
    return with_record(*state_, id, [focusable](WindowRecord& r) {
        r.focusable = focusable;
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
        ++r.shown_without_activation;
    });
}
std::expected<void, std::string> HeadlessBackend::toggle_maximize(WindowId id) {
    return with_record(*state_, id, [](WindowRecord& r) { r.maximized = !r.maximized; });
}
std::expected<void, std::string> HeadlessBackend::start_dragging(WindowId id) {
    return with_record(*state_, id, [](WindowRecord& r) { ++r.drags; });
}
std::expected<void, std::string> HeadlessBackend::start_resize_dragging(WindowId id, ResizeDirection direction) {
    return with_record(*state_, id, [direction](WindowRecord& r) { r.resize_drags.push_back(direction); });
}
std::expected<void, std::string> HeadlessBackend::set_position(WindowId id, PhysicalPosition position) {
    return with_record(*state_, id, [position](WindowRecord& r) { r.position = position; });
}
std::expected<void, std::string> HeadlessBackend::set_size(WindowId id, PhysicalSize inner) {
    return with_record(*state_, id, [inner](WindowRecord& r) { r.inner_size = inner; });
}
std::expected<void, std::string> HeadlessBackend::set_shape(WindowId id, const std::vector<ShapeRect>& rects) {
    return failable(*state_, id, "set_shape", [&rects](WindowRecord& r) {
        r.shape = rects;
        ++r.shape_sets;
    });
}
std::expected<void, std::string> HeadlessBackend::install_non_activating_input(WindowId id) {
    return failable(*state_, id, "install_non_activating_input", [](WindowRecord& r) { r.non_activating = true; });
}
std::expected<void, std::string> HeadlessBackend::configure_resize_boundaries(WindowId id) {
    return failable(*state_, id, "configure_resize_boundaries", [](WindowRecord& r) { r.resize_boundaries = true; });
}

std::expected<Backend::WindowFacts, std::string> HeadlessBackend::facts(WindowId id) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->windows.find(id);
    if (found == state_->windows.end()) return gone();
    auto& r = found->second;
    return WindowFacts{r.position, r.inner_size, r.inner_size, r.scale_factor, r.visible, r.minimized,
                       r.maximized, r.focused, r.always_on_top, r.focusable, r.config.title};
}

std::expected<std::uint64_t, std::string> HeadlessBackend::native_handle(WindowId id) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->windows.find(id);
    if (found == state_->windows.end()) return gone();
    if (auto failing = found->second.failures.find("native_handle"); failing != found->second.failures.end())
        return std::unexpected(failing->second);
    return (std::uint64_t(found->second.realizations) << 32) + 0x1000 + id;
}

std::expected<std::vector<Monitor>, std::string> HeadlessBackend::monitors() {
    std::lock_guard lock(state_->mutex);
    return state_->monitors;
}

std::expected<std::optional<Monitor>, std::string> HeadlessBackend::primary_monitor() {
    std::lock_guard lock(state_->mutex);
    if (!state_->primary || *state_->primary >= state_->monitors.size()) return std::optional<Monitor>();
    return std::optional<Monitor>(state_->monitors[*state_->primary]);
}

std::expected<std::optional<Monitor>, std::string> HeadlessBackend::monitor_of(WindowId id) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->windows.find(id);
    if (found == state_->windows.end()) return gone();
    if (state_->monitors.empty()) return std::optional<Monitor>();
    auto& r = found->second;
    std::int64_t cx = r.position.x + std::int64_t(r.inner_size.width) / 2;
    std::int64_t cy = r.position.y + std::int64_t(r.inner_size.height) / 2;
    for (auto& monitor : state_->monitors) {
        if (cx >= monitor.position.x && cx < monitor.position.x + std::int64_t(monitor.size.width) &&
            cy >= monitor.position.y && cy < monitor.position.y + std::int64_t(monitor.size.height))
            return std::optional<Monitor>(monitor);
    }
    return std::optional<Monitor>(state_->monitors.front());
}

std::expected<void, std::string> HeadlessBackend::eval(WindowId id, const std::string& script) {
    return with_record(*state_, id, [&script](WindowRecord& r) { r.scripts.push_back(script); });
}

void HeadlessBackend::deliver_reply(WindowId, std::uint64_t call_id, bool ok, const std::string& json) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->replies.find(call_id);
    if (found == state_->replies.end()) return;
    found->second.set_value(PageReply{ok, nlohmann::json::parse(json, nullptr, false), json});
    state_->replies.erase(found);
}

std::expected<void, std::string> HeadlessBackend::deliver_event(WindowId id, std::string_view event,
                                                                const std::string& payload_json) {
    return with_record(*state_, id, [&](WindowRecord& r) {
        r.events.emplace_back(std::string(event), nlohmann::json::parse(payload_json, nullptr, false));
    });
}

// ---- test context ----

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

// ---- HeadlessApp ----

struct HeadlessApp::Impl {
    std::shared_ptr<HeadlessState> state;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::optional<std::expected<int, RunError>> result;

    void post(std::move_only_function<void()> task) {
        std::lock_guard lock(state->mutex);
        if (state->ended || state->quitting) return;
        state->tasks.push_back(std::move(task));
        state->wake.notify_all();
    }
};

HeadlessApp::HeadlessApp(AppBuilder builder, ApplicationContext context) : impl_(std::make_unique<Impl>()) {
    auto backend = std::make_unique<HeadlessBackend>();
    impl_->state = backend->state();
    // Mark the start once the setup hook has run.
    auto* impl = impl_.get();
    auto parts = std::move(builder).take();
    parts.setup = [impl, inner = std::move(parts.setup)](App& app) -> std::expected<void, std::string> {
        if (inner) {
            if (auto ok = inner(app); !ok) return ok;
        }
        std::lock_guard lock(impl->mutex);
        impl->started = true;
        impl->changed.notify_all();
        return {};
    };
    builder = AppBuilder(std::move(parts));
    impl_->thread = std::thread([impl, builder = std::move(builder), context = std::move(context),
                                 backend = std::move(backend)]() mutable {
        auto result = run_app(std::move(builder), std::move(context), std::move(backend));
        std::lock_guard lock(impl->mutex);
        impl->result = std::move(result);
        impl->changed.notify_all();
    });
}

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
    impl_->changed.wait_for(lock, timeout, [&] { return impl_->started || impl_->result.has_value(); });
    return impl_->started && !impl_->result.has_value();
}

std::optional<std::expected<int, RunError>> HeadlessApp::result(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, timeout, [&] { return impl_->result.has_value(); });
    return impl_->result;
}

App HeadlessApp::app() const {
    std::lock_guard lock(impl_->state->mutex);
    return App(impl_->state->core.lock());
}

std::future<PageReply> HeadlessApp::post_raw(const std::string& label, std::string text, std::uint64_t call_id,
                                             std::string page_url, bool main_frame) {
    std::promise<PageReply> promise;
    auto future = promise.get_future();
    {
        std::lock_guard lock(impl_->state->mutex);
        impl_->state->replies.emplace(call_id, std::move(promise));
    }
    auto state = impl_->state;
    impl_->post([state, label, text = std::move(text), page_url = std::move(page_url), main_frame] {
        std::optional<WindowId> id;
        {
            std::lock_guard lock(state->mutex);
            id = state->id_of(label);
        }
        if (id && state->host) state->host->page_message(*id, page_url, main_frame, text);
    });
    return future;
}

std::future<PageReply> HeadlessApp::call_async(const std::string& label, const std::string& command,
                                               nlohmann::json args, std::string page_url, bool main_frame) {
    std::uint64_t id;
    {
        std::lock_guard lock(impl_->state->mutex);
        id = impl_->state->next_call++;
    }
    nlohmann::json message{{"id", id}, {"cmd", command}, {"args", std::move(args)}};
    return post_raw(label, message.dump(), id, std::move(page_url), main_frame);
}

PageReply HeadlessApp::call(const std::string& label, const std::string& command, nlohmann::json args,
                            std::string page_url, bool main_frame) {
    auto future = call_async(label, command, std::move(args), std::move(page_url), main_frame);
    if (future.wait_for(CALL_TIMEOUT) != std::future_status::ready) return PageReply{false, "timeout", "\"timeout\""};
    return future.get();
}

void HeadlessApp::request_close(const std::string& label) {
    auto state = impl_->state;
    impl_->post([state, label] {
        std::optional<WindowId> id;
        {
            std::lock_guard lock(state->mutex);
            id = state->id_of(label);
        }
        if (!id) return;
        WindowEvent event;
        event.kind = WindowEventKind::CloseRequested;
        state->host->window_event(*id, event);
    });
}

void HeadlessApp::set_focused(const std::string& label, bool focused) {
    auto state = impl_->state;
    impl_->post([state, label, focused] {
        std::optional<WindowId> id;
        {
            std::lock_guard lock(state->mutex);
            id = state->id_of(label);
            if (id) state->windows[*id].focused = focused;
        }
        if (!id) return;
        WindowEvent event;
        event.kind = WindowEventKind::Focused;
        event.focused = focused;
        state->host->window_event(*id, event);
    });
}

void HeadlessApp::resize(const std::string& label, PhysicalSize inner) {
    auto state = impl_->state;
    impl_->post([state, label, inner] {
        std::optional<WindowId> id;
        {
            std::lock_guard lock(state->mutex);
            id = state->id_of(label);
            if (id) state->windows[*id].inner_size = inner;
        }
        if (!id) return;
        WindowEvent event;
        event.kind = WindowEventKind::Resized;
        event.size = inner;
        state->host->window_event(*id, event);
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
    auto& by_label = impl_->state->failures_by_label[label];
    if (error.empty()) by_label.erase(operation);
    else by_label[operation] = error;
    if (auto id = impl_->state->id_of(label)) impl_->state->windows[*id].failures = by_label;
}

void HeadlessApp::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary) {
    std::lock_guard lock(impl_->state->mutex);
    impl_->state->monitors = std::move(monitors);
    impl_->state->primary = primary;
}

std::optional<WindowRecord> HeadlessApp::window(const std::string& label) {
    std::lock_guard lock(impl_->state->mutex);
    auto id = impl_->state->id_of(label);
    if (!id) return std::nullopt;
    return impl_->state->windows[*id];
}

std::vector<WindowRecord> HeadlessApp::windows() {
    std::lock_guard lock(impl_->state->mutex);
    std::vector<WindowRecord> list;
    for (auto& [id, record] : impl_->state->windows) list.push_back(record);
    return list;
}

void HeadlessApp::wait_idle() {
    for (int round = 0; round < 1000; ++round) {
        {
            std::lock_guard lock(impl_->state->mutex);
            if (impl_->state->ended || impl_->state->quitting) return;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        impl_->post([done] { done->set_value(); });
        if (future.wait_for(CALL_TIMEOUT) != std::future_status::ready) return;
        std::lock_guard lock(impl_->state->mutex);
        if (impl_->state->tasks.empty() || impl_->state->ended || impl_->state->quitting) return;
    }
}

}  // namespace hollet::runtime::headless
