// The program's start-up as one function over its parts: it creates the shared state,
// installs the guard, the registry, the setup hook and the window-event hook, builds the
// application context on its own thread and runs the application. Returns the process's exit
// code: the code asked for through App::exit, 0 for a second start that handed over, 101 for
// every start-up failure, each written to standard error with its fixed text first
// ("Failed to setup app: ...", "error while running Zorvel Hollet: ...", "unable to create
// thread with 8MiB stack: ...").
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/app_facts.h"
#include "base/system.h"
#include "main/shell/setup.h"
#include "main/shell/startup_thread.h"
#include "runtime/app.h"
#include "runtime/backend.h"
#include "runtime/context.h"
#include "runtime/paths.h"

namespace hollet {

inline constexpr int kExitStartupFailed = 101;
inline constexpr const char* kStartupThreadName = "hollet-startup";
// The runtime's failure report names the product: "error while running Zorvel Hollet: ...".
inline constexpr std::string_view kProductName = facts::kProductName;
inline constexpr const char* kContextFailedMessage = "the generated application context failed during creation";

struct StartupParts {
  std::function<std::string()> generate_pairing_token;
  // Runs on the start-up thread; an error (or a throw) ends start-up.
  std::function<std::expected<runtime::ApplicationContext, std::string>()> create_app_context;
  std::function<std::unique_ptr<runtime::Backend>()> make_backend;
  SetupSteps steps;
  ErrorPrinter print = base::print_error;
  std::size_t startup_stack_bytes = kStartupThreadStackBytes;
};

int run_hollet(StartupParts parts);

// The page keeps the player's records in the web view's local storage under the data folder.
// When that folder cannot be written, the web view silently keeps local storage in memory,
// empty, so the page would start as a new player's and lose every change. Then every app page
// gets the global kStorageErrorGlobal, the error text, before its own scripts run.
inline constexpr std::string_view kStorageErrorGlobal = "__ZORVEL_STORAGE_ERROR__";
void flag_unwritable_storage(runtime::ApplicationContext& context, const runtime::EnvLookup& env);

// Points closed standard descriptors (0, 1, 2) at /dev/null, so that a start without a
// console neither loses its error lines into a file that happens to take descriptor 2 nor
// fails on them.
void ensure_standard_streams();

}  // namespace hollet
