// The public handles (App, Window, Responder, AppBuilder) over the core, and run_app.
// Window messages are queued through Core::message; every other window operation runs on
// the UI thread through Core::on_ui.
#include <cxxabi.h>

#include <cstdlib>

#include "core.h"
#include "paths.h"

namespace hollet::runtime {

using detail::Core;
using detail::dump;

// ---- Window ----

Window::Window(std::shared_ptr<Core> core, std::uint64_t id, std::string label)
    : core_(std::move(core)), id_(id), label_(std::move(label)) {}

bool Window::exists() const { return core_->exists(id_); }

// The task captures the id by value and not the handle, so a temporary Window may be gone by the
// time the loop runs it. Success means only that the message was accepted; what the backend's call
// returns later does not come back through this result.
std::expected<void, std::string> Window::show() const {
  return core_->message(id_, [id = id_](Backend& b) { return b.show(id); });
}
std::expected<void, std::string> Window::hide() const {
  return core_->message(id_, [id = id_](Backend& b) { return b.hide(id); });
}
// Raises the close event as a posted task, not inside this call, so a caller still on the UI
// thread finishes its own work before the hooks see the event. The task holds its own share of the
// Core, which keeps it alive until the task has run or been dropped.
std::expected<void, std::string> Window::close() const {
  auto core = core_;
  auto id = id_;
  // A plain post takes no window id, so the check for a window already gone has to be made here.
  // The window may still go between this check and the task.
  if (!core->exists(id)) return std::unexpected(std::string(Core::kWindowGone));
  return core->post([core, id] {
    WindowEvent event;
    event.kind = WindowEventKind::CloseRequested;
    core->window_event(id, event);
  });
}
std::expected<void, std::string> Window::unminimize() const {
  return core_->message(id_, [id = id_](Backend& b) { return b.unminimize(id); });
}
std::expected<void, std::string> Window::set_focus() const {
  return core_->message(id_, [id = id_](Backend& b) { return b.set_focus(id); });
}
std::expected<void, std::string> Window::set_focusable(bool focusable) const {
  return core_->message(id_, [id = id_, focusable](Backend& b) { return b.set_focusable(id, focusable); });
}
std::expected<void, std::string> Window::set_always_on_top(bool on_top) const {
  return core_->message(id_, [id = id_, on_top](Backend& b) { return b.set_always_on_top(id, on_top); });
}

std::expected<void, std::string> Window::destroy() const { return core_->destroy_window(id_); }

namespace {
// Shared path of the single-value getters: on the UI thread it takes a fresh snapshot of the
// window's facts and lets pick choose one field. Two getters called in a row therefore read two
// snapshots, and the window may have changed in between. The Core is captured by reference, which
// holds only because on_ui waits for the result while the calling handle keeps its share.
template <class T, class F>
std::expected<T, std::string> fact(Core& core, std::uint64_t id, F pick) {
  return core.on_ui<T>(id, [&core, id, pick]() -> std::expected<T, std::string> {
    auto facts = core.backend().facts(id);
    if (!facts) return std::unexpected(facts.error());
    return pick(*facts);
  });
}
}  // namespace

std::expected<PhysicalPosition, std::string> Window::outer_position() const {
  return fact<PhysicalPosition>(*core_, id_, [](const Backend::WindowFacts& f) { return f.outer_position; });
}
std::expected<PhysicalSize, std::string> Window::outer_size() const {
  return fact<PhysicalSize>(*core_, id_, [](const Backend::WindowFacts& f) { return f.outer_size; });
}
std::expected<PhysicalSize, std::string> Window::inner_size() const {
  return fact<PhysicalSize>(*core_, id_, [](const Backend::WindowFacts& f) { return f.inner_size; });
}
std::expected<double, std::string> Window::scale_factor() const {
  return fact<double>(*core_, id_, [](const Backend::WindowFacts& f) { return f.scale_factor; });
}
std::expected<bool, std::string> Window::is_visible() const {
  return fact<bool>(*core_, id_, [](const Backend::WindowFacts& f) { return f.visible; });
}
std::expected<bool, std::string> Window::is_minimized() const {
  return fact<bool>(*core_, id_, [](const Backend::WindowFacts& f) { return f.minimized; });
}
std::expected<bool, std::string> Window::is_maximized() const {
  return fact<bool>(*core_, id_, [](const Backend::WindowFacts& f) { return f.maximized; });
}
std::expected<bool, std::string> Window::is_focused() const {
  return fact<bool>(*core_, id_, [](const Backend::WindowFacts& f) { return f.focused; });
}
std::expected<bool, std::string> Window::is_always_on_top() const {
  return fact<bool>(*core_, id_, [](const Backend::WindowFacts& f) { return f.always_on_top; });
}
std::expected<bool, std::string> Window::is_focusable() const {
  return fact<bool>(*core_, id_, [](const Backend::WindowFacts& f) { return f.focusable; });
}
std::expected<std::string, std::string> Window::title() const {
  return fact<std::string>(*core_, id_, [](const Backend::WindowFacts& f) { return f.title; });
}

// Two layers of result: the outer one carries a failed query, the inner optional says that the
// window is on no monitor. Callers must test both before reading a Monitor.
std::expected<std::optional<Monitor>, std::string> Window::current_monitor() const {
  auto core = core_;
  return core->on_ui<std::optional<Monitor>>(id_, [core, id = id_] { return core->backend().monitor_of(id); });
}
// The id only routes the call through on_ui; the query itself does not depend on which window
// asks.
std::expected<std::optional<Monitor>, std::string> Window::primary_monitor() const {
  auto core = core_;
  return core->on_ui<std::optional<Monitor>>(id_, [core] { return core->backend().primary_monitor(); });
}
std::expected<std::vector<Monitor>, std::string> Window::available_monitors() const {
  auto core = core_;
  return core->on_ui<std::vector<Monitor>>(id_, [core] { return core->backend().monitors(); });
}

// Body of the operations that pass straight to the backend. The local core and id let [=] copy
// them together with the method's parameters instead of capturing this. The argument must name the
// local id: set_position(id, position) becomes core->backend().set_position(id, position). The
// commas inside its parentheses do not split the macro argument. As it declares locals and
// returns, it has to be the whole body of a method.
#define HOLLET_WINDOW_OP(call) \
  auto core = core_;           \
  auto id = id_;               \
  return core->on_ui<void>(id, [=]() -> std::expected<void, std::string> { return core->backend().call; })

std::expected<void, std::string> Window::set_position(PhysicalPosition position) const {
  HOLLET_WINDOW_OP(set_position(id, position));
}
std::expected<void, std::string> Window::set_size(PhysicalSize inner) const { HOLLET_WINDOW_OP(set_size(id, inner)); }
std::expected<void, std::string> Window::toggle_maximize() const { HOLLET_WINDOW_OP(toggle_maximize(id)); }
std::expected<void, std::string> Window::start_dragging() const { HOLLET_WINDOW_OP(start_dragging(id)); }
std::expected<void, std::string> Window::start_resize_dragging(ResizeDirection direction) const {
  HOLLET_WINDOW_OP(start_resize_dragging(id, direction));
}
std::expected<void, std::string> Window::show_without_activation() const {
  HOLLET_WINDOW_OP(show_without_activation(id));
}
// Although rects is a reference, the [=] capture copies the vector itself, so the task never reads
// the caller's list.
std::expected<void, std::string> Window::set_shape(const std::vector<ShapeRect>& rects) const {
  HOLLET_WINDOW_OP(set_shape(id, rects));
}
std::expected<void, std::string> Window::install_non_activating_input() const {
  HOLLET_WINDOW_OP(install_non_activating_input(id));
}
std::expected<void, std::string> Window::configure_resize_boundaries() const {
  HOLLET_WINDOW_OP(configure_resize_boundaries(id));
}
std::expected<void, std::string> Window::eval(std::string script) const { HOLLET_WINDOW_OP(eval(id, script)); }
#undef HOLLET_WINDOW_OP

std::expected<std::uint64_t, std::string> Window::native_handle() const {
  auto core = core_;
  return core->on_ui<std::uint64_t>(id_, [core, id = id_] { return core->backend().native_handle(id); });
}

std::expected<void, std::string> Window::emit(std::string_view event, const Json& payload) const {
  return core_->emit(id_, event, payload);
}

// ---- Responder ----

Responder::Responder(std::shared_ptr<Core> core, std::uint64_t window_id, std::uint64_t call_id, std::string command)
    : core_(std::move(core)), window_id_(window_id), call_id_(call_id), command_(std::move(command)) {}

// Moving the shared pointer empties the source's core_, and an empty core_ is the mark of an
// answered call. The source's destructor therefore stays silent, and the duty to reply passes to
// the new object. The ids may stay behind as plain copies.
Responder::Responder(Responder&& other) noexcept
    : core_(std::move(other.core_)),
      window_id_(other.window_id_),
      call_id_(other.call_id_),
      command_(std::move(other.command_)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  // Without this test a self-assignment would reject the call it is meant to keep.
  if (this != &other) {
    // A call still pending in the target is rejected before its members are overwritten, because
    // reject needs the old core, ids and command. Afterwards nothing could answer that call.
    if (core_) reject("command " + command_ + " was dropped without a reply");
    core_ = std::move(other.core_);
    window_id_ = other.window_id_;
    call_id_ = other.call_id_;
    command_ = std::move(other.command_);
  }
  return *this;
}

// Last resort for a call nobody answered: a pending "save" is rejected with "command save was
// dropped without a reply". After a reply or a move core_ is empty and nothing is sent.
Responder::~Responder() {
  if (core_) reject("command " + command_ + " was dropped without a reply");
}

void Responder::resolve(Json value) {
  if (!core_) return;
  // Taking core_ out before replying makes answered() true at once, so any later resolve, reject
  // or destruction does nothing. The local share keeps the Core alive through the call.
  auto core = std::move(core_);
  core->reply(window_id_, call_id_, true, dump(value));
}

void Responder::resolve_ordered(const nlohmann::ordered_json& value) {
  // Indent -1 gives compact text, false leaves non-ASCII characters unescaped, and the replace
  // handler substitutes invalid UTF-8 where the default would throw.
  resolve_text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Responder::resolve_text(std::string json_text) {
  if (!core_) return;
  // The text is run in the page as part of a script: only a single JSON value may pass.
  if (!Json::accept(json_text)) {
    // Rejecting must happen while core_ is still held, as reject does nothing once it is empty.
    // Both an empty text and "1 2" end here.
    reject("command " + command_ + " produced a reply that is not JSON");
    return;
  }
  auto core = std::move(core_);
  core->reply(window_id_, call_id_, true, std::move(json_text));
}

void Responder::reject(std::string error) {
  if (!core_) return;
  auto core = std::move(core_);
  // The error text is wrapped as a JSON string, so quotes and line breaks in it are escaped and a
  // failed call also carries valid JSON.
  core->reply(window_id_, call_id_, false, dump(Json(std::move(error))));
}

void Responder::reply(std::expected<Json, std::string> result) {
  // Tests whether a value is present, not what it is: a JSON null or false still resolves the
  // call.
  if (result)
    resolve(std::move(*result));
  else
    reject(std::move(result.error()));
}

// ---- App ----

App::App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// The reference points into the Core's context, so it is good only while some handle keeps that
// Core alive.
const ApplicationConfig& App::config() const { return core_->context().config; }
const PackageInfo& App::package_info() const { return core_->context().package_info; }
const std::optional<WindowIcon>& App::default_window_icon() const { return core_->context().default_window_icon; }
std::optional<Window> App::window_by_label(std::string_view label) const { return core_->window_by_label(label); }
std::vector<Window> App::windows() const { return core_->windows(); }
std::expected<Window, std::string> App::create_window(WindowConfig config) const {
  return core_->create_window(std::move(config));
}
// The label is looked up at the time of the call, so a window created later does not receive the
// event.
std::expected<void, std::string> App::emit_to(std::string_view label, std::string_view event,
                                              const Json& payload) const {
  auto window = core_->window_by_label(label);
  if (!window) return std::unexpected("no window with the label \"" + std::string(label) + "\"");
  return window->emit(event, payload);
}
std::expected<void, std::string> App::run_on_main_thread(Task task) const { return core_->post(std::move(task)); }
bool App::on_main_thread() const { return core_->on_ui_thread(); }
void App::spawn_async(Task task) const { core_->spawn(std::move(task)); }
void App::exit(int code) const { core_->exit(code); }

namespace {
std::unexpected<std::string> tray_off_ui_thread() {
  return std::unexpected(std::string("the tray is only reachable from the UI thread"));
}
}  // namespace

std::expected<void, std::string> App::build_tray_icon(TrayIconConfig config) const {
  if (!core_->on_ui_thread()) return tray_off_ui_thread();
  // Must come before the options are built, since config.id is moved out there.
  if (core_->backend().has_tray(config.id))
    return std::unexpected("a tray icon with the id \"" + config.id + "\" exists already");
  // The callbacks go to the backend, which the Core was given at start. A strong pointer in them
  // could close a ring in which neither is ever released.
  std::weak_ptr<Core> weak = core_;
  TrayOptions options{
      .id = std::move(config.id),
      .tooltip = std::move(config.tooltip),
      .menu = std::move(config.menu),
      .menu_on_left_click = config.menu_on_left_click,
      .icon = std::move(config.icon),
      .on_menu =
          [weak, handler = std::move(config.on_menu)](std::string_view item) {
            // Locking holds the Core for the length of the handler. Once the Core is gone, or when
            // no handler was given, the event is ignored.
            auto core = weak.lock();
            if (!core || !handler) return;
            App app(core);
            handler(app, item);
          },
      .on_icon =
          [weak, handler = std::move(config.on_icon)](const TrayIconEvent& event) {
            auto core = weak.lock();
            if (!core || !handler) return;
            App app(core);
            handler(app, event);
          },
      .on_shown =
          [weak, handler = std::move(config.on_shown)](bool shown) {
            auto core = weak.lock();
            if (!core || !handler) return;
            App app(core);
            handler(app, shown);
          },
  };
  return core_->backend().create_tray(std::move(options));
}
// Off the UI thread this is false without touching the backend, so false there does not prove that
// the id is free.
bool App::has_tray_icon(std::string_view id) const { return core_->on_ui_thread() && core_->backend().has_tray(id); }
std::expected<void, std::string> App::set_tray_visible(std::string_view id, bool visible) const {
  if (!core_->on_ui_thread()) return tray_off_ui_thread();
  return core_->backend().set_tray_visible(id, visible);
}
// As with has_tray_icon, false may also mean that the caller is on the wrong thread.
bool App::tray_icon_shown(std::string_view id) const {
  return core_->on_ui_thread() && core_->backend().tray_shown(id);
}
std::expected<std::filesystem::path, std::string> App::app_data_dir() const {
  return resolve_app_data_dir(config().identifier, process_environment());
}
std::expected<std::filesystem::path, std::string> App::download_dir() const {
  return resolve_download_dir(process_environment());
}
// The type is erased here; App::state casts the pointer back, which is sound because manage files
// each value under the typeid of the same T.
std::shared_ptr<void> App::state_any(std::type_index type) const { return core_->state(type); }

// ---- AppBuilder ----

AppBuilder& AppBuilder::single_instance(SecondInstanceHook hook) {
  // Assigning engages the optional even when the hook itself is empty. A second call replaces the
  // first hook.
  parts_.second_instance = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  parts_.invoke = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  // Hooks add up here, in order of registration, while a repeated invoke_handler or setup call
  // replaces the earlier one.
  parts_.window_events.push_back(std::move(hook));
  return *this;
}
AppBuilder& AppBuilder::worker_threads(unsigned count) {
  // A count of 0 becomes 1, so the pool is never asked to run without a thread.
  parts_.worker_threads = count == 0 ? 1 : count;
  return *this;
}

// The first value of a type stays and a later one is refused, with the caller's share released.
// The key is the static type given to manage, so a base class and its derived class count as two
// types.
std::expected<void, std::string> AppBuilder::manage_any(std::type_index type, std::shared_ptr<void> value) {
  for (auto& [known, _] : parts_.states)
    if (known == type) return std::unexpected("state for type '" + type_name(type) + "' is already managed");
  parts_.states.emplace_back(type, std::move(value));
  return {};
}

std::string type_name(std::type_index type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // When demangling fails the raw name is used. The text is copied into the string before the
  // buffer is freed.
  std::string name = status == 0 && demangled ? demangled : type.name();
  // __cxa_demangle allocates its result with malloc, so the caller must free it; freeing the null
  // of a failed call does nothing.
  std::free(demangled);
  return name;
}

// With product "Demo" and message "no display", a Build error reads "error while running Demo: no
// display". Window and Setup errors share the other line and leave the product out.
std::string RunError::report(std::string_view product) const {
  if (kind == Kind::Build) return "error while running " + std::string(product) + ": " + message;
  return "Failed to setup app: " + message;
}

std::expected<int, RunError> run_app(AppBuilder builder, ApplicationContext context, std::unique_ptr<Backend> backend) {
  // take() can only be called on an rvalue, hence the move; it empties the builder's parts into
  // the Core. The Core is shared because every App, Window and Responder holds a share, so one
  // kept elsewhere can outlive this function.
  auto core = std::make_shared<Core>(std::move(context), std::move(builder).take(), std::move(backend));
  return core->run();
}

}  // namespace hollet::runtime
