// The runtime core: start-up order, the window registry, page-call dispatch and the
// runtime's own plugin commands. Everything here that touches windows runs on the UI
// thread; the registry's mutex only guards lookups from other threads.
//
// Page calls: accepted only from the top frame of an app page (the asset scheme); the
// calling window is the one whose web view posted the message. "plugin:" keys pass the
// permission table and act on the caller's own window; other names go to the app's invoke
// handler, after the setup hook has finished.
#include "core.h"

#include <unistd.h>
#include <cstdio>

#include "interface_script.h"
#include "page_message.h"
#include "paths.h"
#include "single_instance.h"
#include "window_operations.h"

namespace hollet::runtime::detail {

// Drives an application from start to exit. run() settles the single-instance question,
// initialises the backend and runs the loop, whose first act is started(): it creates the
// configured windows, runs the setup hook and then releases the page calls held so far. Page
// messages pass from page_message() to dispatch(), which asks the authority and then calls a
// plugin handler or the app. Window ids are the common key, and work that crosses threads looks
// its id up again when it runs, since the window may have gone meanwhile. JSON text is made with
// invalid UTF-8 replaced, so bad bytes do not throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Each argument in the kernel's list ends with a NUL, so the bytes "app", NUL, "--x", NUL give two
// entries, and an empty argument is kept as an empty string. If the file cannot be opened the list
// is empty.
std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  if (FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
    std::string current;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
      if (c == 0) {
        args.push_back(current);
        current.clear();
      } else {
        current += static_cast<char>(c);
      }
    }
    std::fclose(file);
  }
  return args;
}

// Uses the error_code overload so that a working directory that has been removed gives an empty
// string instead of an exception.
std::string current_dir() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

}  // namespace

Core::Core(ApplicationContext context, AppBuilder::Parts parts, std::unique_ptr<Backend> backend)
    : context_(std::move(context)), parts_(std::move(parts)), backend_(std::move(backend)) {
  for (auto& [type, value] : parts_.states) states_.emplace(type, value);
}

Core::~Core() {
  // run() stops the pool after the loop, so this is usually a second stop on the same pool. The
  // pointer is null when run() ended before creating it.
  if (pool_) pool_->stop();
}

std::expected<int, RunError> Core::run() {
  if (!backend_) return std::unexpected(RunError{RunError::Kind::Build, "no backend"});
  if (!context_.authority) return std::unexpected(RunError{RunError::Kind::Build, "no permission authority"});

  // The single-instance decision comes before any window or display connection.
  std::unique_ptr<InstanceGuard> guard;
  if (parts_.second_instance) {
    auto folder = resolve_runtime_dir(context_.config.identifier, process_environment());
    if (!folder) return std::unexpected(RunError{RunError::Kind::Build, folder.error()});
    auto acquired = acquire_instance(*folder, HandOver{process_arguments(), current_dir()});
    if (!acquired) return std::unexpected(RunError{RunError::Kind::Build, acquired.error()});
    // Another instance has taken the arguments and directory, so this process ends with code 0
    // without touching the backend.
    if (std::holds_alternative<HandedOver>(*acquired)) return 0;
    guard = std::move(std::get<std::unique_ptr<InstanceGuard>>(*acquired));
  }

  if (auto ok = backend_->init(*this, context_); !ok)
    return std::unexpected(RunError{RunError::Kind::Build, ok.error()});
  pool_ = std::make_unique<WorkerPool>(parts_.worker_threads);

  if (guard) {
    // A weak pointer keeps the listener from holding the core alive; a hand-over that arrives
    // after the core is gone is dropped.
    std::weak_ptr<Core> weak = weak_from_this();
    guard->listen([weak](HandOver hand_over) {
      auto core = weak.lock();
      if (!core || !core->parts_.second_instance) return;
      (void)core->post([core, hand_over = std::move(hand_over)]() mutable {
        App app(core);
        (*core->parts_.second_instance)(app, std::move(hand_over.args), std::move(hand_over.cwd));
      });
    });
  }

  int code = backend_->run_loop([this] { started(); });
  // Set before the guard and the pool are shut down, so that work still finishing there gets the
  // loop-ended error from post() instead of queueing a task.
  loop_ended_ = true;
  guard.reset();
  if (pool_) pool_->stop();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.clear();
  }
  held_calls_.clear();
  // A start-up failure takes precedence over the loop's code, so the 101 that started() passes to
  // quit is not what the caller of run() sees.
  if (start_error_) return std::unexpected(*start_error_);
  return code;
}

// Setup runs only once every configured window exists, so the hook can find them by label. The
// first failure records start_error_, asks the loop to quit and leaves dispatching_ unset, so held
// calls never reach the app.
void Core::started() {
  for (auto& config : context_.config.windows) {
    if (auto window = create_window(config); !window) {
      start_error_ = RunError{RunError::Kind::Window, window.error()};
      backend_->quit(101);
      return;
    }
  }
  if (parts_.setup) {
    App app(shared_from_this());
    if (auto ok = parts_.setup(app); !ok) {
      start_error_ = RunError{RunError::Kind::Setup, "error encountered during setup hook: " + ok.error()};
      backend_->quit(101);
      return;
    }
  }
  dispatching_ = true;
  // The list is moved to a local first, so the loop walks a list that nothing else can change.
  // Calls run in the order they arrived.
  auto held = std::move(held_calls_);
  held_calls_.clear();
  for (auto& call : held) call();
}

// ---- windows ----

std::optional<Window> Core::window_by_label(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (auto& [id, entry] : windows_)
    if (entry.label == label) return Window(shared_from_this(), id, entry.label);
  return std::nullopt;
}

// Returns a copy because the entry may be erased as soon as the lock is released.
std::optional<std::string> Core::label_of(WindowId id) const {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(id);
  if (found == windows_.end()) return std::nullopt;
  return found->second.label;
}

std::vector<Window> Core::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<Window> list;
  for (auto& [id, entry] : windows_) list.emplace_back(shared_from_this(), id, entry.label);
  return list;
}

bool Core::exists(WindowId id) {
  std::lock_guard lock(windows_mutex_);
  return windows_.contains(id);
}

// Off the UI thread this posts itself there and blocks until the reply arrives, so the caller must
// not be something the UI thread is waiting for.
std::expected<Window, std::string> Core::create_window(WindowConfig config) {
  if (!on_ui_thread()) {
    auto [sender, receiver] = bounded_channel<std::expected<Window, std::string>>();
    auto posted = post([this, config = std::move(config), sender = std::move(sender)]() mutable {
      sender.send(create_window(std::move(config)));
    });
    if (!posted) return std::unexpected(posted.error());
    auto result = receiver.receive();
    // None means the posted task was destroyed without running, which closed the channel and woke
    // this thread.
    if (!result) return std::unexpected(std::string(kLoopEnded));
    return std::move(*result);
  }
  if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
  WindowId id = next_window_id_++;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [other, entry] : windows_)
      if (entry.label == config.label)
        return std::unexpected("a window with the label \"" + config.label + "\" already exists");
    // Registered before the backend creates the window, so a label lookup made during creation,
    // such as the one in interface_script(), already succeeds. The lock is released first because
    // that lookup takes it too. A failed creation removes the entry again; its id is not reused.
    windows_.emplace(id, WindowEntry{config.label, config});
  }
  if (auto ok = backend_->create_window(id, config); !ok) {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(id);
    return std::unexpected(ok.error());
  }
  return Window(shared_from_this(), id, config.label);
}

std::expected<void, std::string> Core::destroy_window(WindowId id) {
  return on_ui<void>(id, [this, id]() -> std::expected<void, std::string> {
    finish_destroy(id);
    return {};
  });
}

// The label is copied up front because the hooks need it after the entry is erased. By the time
// they see Destroyed, lookups no longer find the window and its label is free for a new one. An id
// that is already gone does nothing, so the hooks are not told twice.
void Core::finish_destroy(WindowId id) {
  auto label = label_of(id);
  if (!label) return;
  backend_->destroy_window(id);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(id);
  }
  WindowEvent event;
  event.kind = WindowEventKind::Destroyed;
  App app(shared_from_this());
  Window window(shared_from_this(), id, *label);
  for (auto& hook : parts_.window_events) hook(app, window, event);
}

void Core::window_event(WindowId id, WindowEvent& event) {
  auto label = label_of(id);
  if (!label) return;
  // finish_destroy() sends the hooks its own Destroyed event, so this branch returns before the
  // loop below would report it again.
  if (event.kind == WindowEventKind::Destroyed) {
    finish_destroy(id);
    return;
  }
  App app(shared_from_this());
  Window window(shared_from_this(), id, *label);
  // All hooks share the same event object, so close_cancelled set by one of them is seen by the
  // check that follows.
  for (auto& hook : parts_.window_events) hook(app, window, event);
  if (event.kind == WindowEventKind::CloseRequested && !event.close_cancelled) finish_destroy(id);
  if (event.kind == WindowEventKind::Resized) (void)emit(id, kResizedEvent, size_json(event.size));
}

// Success means only that the operation was queued. Its own error is discarded, and it is skipped
// if the window goes before the task runs.
std::expected<void, std::string> Core::message(WindowId id,
                                               std::move_only_function<std::expected<void, std::string>(Backend&)> op) {
  if (!exists(id)) return std::unexpected(std::string(kWindowGone));
  return post([this, id, op = std::move(op)]() mutable {
    if (exists(id)) (void)op(*backend_);
  });
}

// ---- loop, pool, state ----

std::expected<void, std::string> Core::post(Task task) {
  if (loop_ended_ || !backend_->post(std::move(task))) return std::unexpected(std::string(kLoopEnded));
  return {};
}

// Before run() has created the pool the task is dropped without notice.
void Core::spawn(Task task) {
  if (pool_) pool_->spawn(std::move(task));
}

void Core::exit(int code) { backend_->quit(code); }

std::shared_ptr<void> Core::state(std::type_index type) const {
  auto found = states_.find(type);
  return found == states_.end() ? nullptr : found->second;
}

std::optional<std::string> Core::asset(std::string_view path) {
  if (!context_.assets) return std::nullopt;
  auto key = asset_key_for_path(path);
  if (!key) return std::nullopt;
  return context_.assets->get(*key);
}

std::string Core::interface_script(WindowId id) const {
  std::string script;
  if (context_.config.with_global_interface) script = build_interface_script(label_of(id).value_or(""));
  for (auto& extra : context_.global_interface_scripts) {
    // The newline keeps scripts apart, so one that ends in a line comment does not swallow the
    // start of the next.
    script += '\n';
    script += extra;
  }
  return script;
}

// ---- page calls ----

void Core::reply(WindowId window, std::uint64_t call_id, bool ok, std::string json) {
  auto deliver = [this, window, call_id, ok, json = std::move(json)] {
    if (exists(window)) backend_->deliver_reply(window, call_id, ok, json);
  };
  if (on_ui_thread())
    deliver();
  else
    (void)post(std::move(deliver));
}

std::expected<void, std::string> Core::emit(WindowId window, std::string_view event, const Json& payload) {
  // Never waits for the UI thread: emitters (the bridge thread) must not block on it.
  if (!exists(window)) return std::unexpected(std::string(kWindowGone));
  // Serialised before posting, because the payload is only borrowed and may be gone when the task
  // runs. On the UI thread the caller gets the delivery error; from other threads it learns only
  // whether the post succeeded.
  auto text = dump(payload);
  std::string name(event);
  if (on_ui_thread()) return backend_->deliver_event(window, name, text);
  return post([this, window, name = std::move(name), text = std::move(text)] {
    if (exists(window)) (void)backend_->deliver_event(window, name, text);
  });
}

void Core::page_message(WindowId window, std::string_view page_url, bool main_frame, std::string_view text) {
  auto label = label_of(window);
  // Only the top frame of the app's own pages may call; anything else is dropped unanswered.
  if (!label || !main_frame || !is_app_url(page_url)) return;
  auto message = parse_page_message(text);
  if (!message) {
    // A malformed message is answered only if its call id could be read; without one there is no
    // call to reply to.
    if (message.error().id) reply(window, *message.error().id, false, dump(message.error().text));
    return;
  }
  if (!dispatching_) {
    held_calls_.push_back([this, window, label = *label, message = std::move(*message)]() mutable {
      dispatch(window, label, message.id, std::move(message.command), std::move(message.args),
               std::move(message.repeated_members));
    });
    return;
  }
  dispatch(window, *label, message->id, std::move(message->command), std::move(message->args),
           std::move(message->repeated_members));
}

void Core::dispatch(WindowId window_id, const std::string& label, std::uint64_t call_id, std::string command, Json args,
                    std::vector<std::string> repeated_members) {
  // Matters for held calls: the window may have been closed between the message and its replay.
  if (!exists(window_id)) return;
  CallOrigin origin{label, label, true, std::string(kAppOrigin)};
  // The check covers app commands as well as plugin ones, and a refusal is sent to the page as the
  // call's error text.
  if (auto refused = context_.authority->check(command, origin)) {
    reply(window_id, call_id, false, dump(*refused));
    return;
  }
  Window window(shared_from_this(), window_id, label);
  if (command.starts_with("plugin:")) {
    // Plugin commands are answered here as soon as the handler returns, while app commands receive
    // a Responder.
    auto result = plugin_command(window, command, args);
    if (result)
      reply(window_id, call_id, true, dump(*result));
    else
      reply(window_id, call_id, false, dump(result.error()));
    return;
  }
  // The command is copied, not moved, because the responder and the not-found text below still
  // need it.
  Invoke invoke{command, std::move(args), window, Responder(shared_from_this(), window_id, call_id, command),
                std::move(repeated_members)};
  App app(shared_from_this());
  bool handled = parts_.invoke && parts_.invoke(app, invoke);
  // A handler that returns false but has already answered is left alone, so the page does not get
  // a second reply.
  if (!handled && !invoke.responder.answered()) invoke.responder.reject("command " + command + " not found");
}

// Passing the permission check does not imply a handler: a permitted key without one gets this
// error text.
std::expected<Json, std::string> Core::plugin_command(const Window& window, std::string_view key, const Json& args) {
  auto handler = find_plugin_handler(key);
  if (!handler) return std::unexpected(std::string(key) + " is not available in this runtime");
  return handler(PluginCall{*this, window, key, args});
}

}  // namespace hollet::runtime::detail
