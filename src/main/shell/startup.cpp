// main's order: state, builder, guard, registry, shared states, setup hook, window-event hook,
// the context on an 8 MiB thread, then run_app. Nothing else happens on the first thread
// while the context is built.
#include "main/shell/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "hud_shape/hud_shape.h"
#include "main/commands/command_bodies.h"
#include "main/files/app_data_files.h"
#include "main/shell/shared_flags.h"
#include "main/windows/main_window.h"
#include "main/windows/placement_writer.h"
#include "main/windows/simulator_window.h"

namespace hollet {
namespace {

// A refusal is printed with a "fatal: " prefix and answered as false, on which run_hollet returns
// 101 before the context is built.
template <class T>
bool manage(runtime::AppBuilder& builder, std::shared_ptr<T> value, const ErrorPrinter& print) {
  auto managed = builder.manage(std::move(value));
  if (!managed) print("fatal: " + managed.error());
  return managed.has_value();
}

}  // namespace

// Folds two failures into one result: a data folder that cannot be resolved and one that fails the
// write check. Either adds the script; a writable folder leaves the context untouched.
void flag_unwritable_storage(runtime::ApplicationContext& context, const runtime::EnvLookup& env) {
  auto dir = runtime::resolve_app_data_dir(context.config.identifier, env);
  auto writable =
      dir ? files::check_writable_dir(*dir) : std::expected<void, std::string>(std::unexpected(dir.error()));
  if (writable) return;
  // dump() quotes and escapes the text so that it can stand as a string literal in the script; the
  // replace handler keeps invalid UTF-8 in the error from throwing.
  const auto text = nlohmann::json("The local data folder cannot be written: " + writable.error())
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A property defined with a value alone is neither writable nor configurable, so later page
  // scripts cannot change it.
  context.global_interface_scripts.push_back("Object.defineProperty(window, " +
                                             nlohmann::json(std::string(kStorageErrorGlobal)).dump() +
                                             ", { value: " + text + " });");
}

void ensure_standard_streams() {
  // Ascending order matters because open takes the lowest free number: with 0 open and 1 closed it
  // returns 1, already the wanted descriptor.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return;
    if (null_fd != fd) {
      dup2(null_fd, fd);  // dup2 clears close-on-exec on the copy
      close(null_fd);
    } else {
      // Here /dev/null landed on fd itself and still carries O_CLOEXEC; clearing the flag lets
      // child programs inherit it, as after dup2.
      fcntl(fd, F_SETFD, 0);
    }
  }
}

int run_hollet(StartupParts parts) {
  // The code made here is a placeholder; the setup hook replaces it with the stored one.
  bridge::BridgeState state = bridge::make_bridge_state(parts.generate_pairing_token());

  runtime::AppBuilder builder;
  builder.single_instance(on_second_instance);
  builder.invoke_handler(app_invoke_handler);

  if (!manage(builder, std::make_shared<bridge::BridgeState>(state), parts.print)) return kExitStartupFailed;
  if (!manage(builder, std::make_shared<TraySettings>(), parts.print)) return kExitStartupFailed;
  if (!manage(builder, std::make_shared<WindowLockState>(), parts.print)) return kExitStartupFailed;
  if (!manage(builder, std::make_shared<PlacementWriter>(), parts.print)) return kExitStartupFailed;

  // The hook keeps main's own copy until it has run once, then lets it go.
  auto hook_state = std::make_shared<std::optional<bridge::BridgeState>>(std::move(state));
  // The shared pointer makes every copy of the hook empty the same holder. A repeated call finds
  // nullopt and reports success without running the steps again.
  builder.setup([hook_state, steps = parts.steps, print = parts.print](runtime::App& app) {
    std::optional<bridge::BridgeState> held = std::exchange(*hook_state, std::nullopt);
    if (!held) return std::expected<void, std::string>{};
    auto done = setup_app(app, *held, steps, print);
    if (done) open_test_simulator(app);
    return done;
  });
  builder.on_window_event(on_main_window_event);
  builder.on_window_event(hud_shape::on_window_event);

  auto built = run_named_thread<std::expected<runtime::ApplicationContext, std::string>>(
      kStartupThreadName, parts.startup_stack_bytes, parts.create_app_context);
  if (!built) {
    parts.print(std::string(kStartupThreadError) + ": " + built.error().debug);
    return kExitStartupFailed;
  }
  // The outcome is tested first: a body that threw leaves value empty, so it may be dereferenced
  // only when Finished.
  if (built->outcome != JoinOutcome::Finished || !built->value->has_value()) {
    std::string line = kContextFailedMessage;
    // A returned error is appended; a throw leaves the fixed message alone.
    if (built->value && !built->value->has_value()) line += ": " + built->value->error();
    parts.print(line);
    return kExitStartupFailed;
  }

  // The two stars unwrap the optional and then the expected, both checked above.
  auto ran = runtime::run_app(std::move(builder), std::move(**built->value), parts.make_backend());
  if (ran) return *ran;
  parts.print(ran.error().report(kProductName));
  return kExitStartupFailed;
}

}  // namespace hollet
