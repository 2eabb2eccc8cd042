// Bodies of the viewer's three commands. The record only ever reaches the page as the JSON
// writer's text assigned to a global; it is never pasted into markup, so no record text can
// change anything but what the page itself displays.
#include "main/windows/simulator_window.h"

#include <cstdlib>
#include <fstream>

#include "base/system.h"
#include "base/utf8.h"
#include "main/bridge/validation/simulator_url.h"
#include "main/bridge/validation/validate_bridge_command.h"
#include "main/shell/bridge_wiring.h"
#include "main/windows/window_labels.h"
#include "window_interaction/window_interaction.h"

namespace hollet {
namespace {

// The cap counts code points, not bytes, so cutting a title does not split a multi-byte character.
constexpr std::size_t kTitleCodePoints = 100;
constexpr std::string_view kFreezePrefix = "window.__HOLLET_SIMULATOR__ = Object.freeze(";

// A prefix test, so "simulator-viewer" passes and so would any other label starting with
// "simulator-".
bool is_simulator_window(std::string_view label) { return label.starts_with(kSimulatorLabelPrefix); }

CommandReply failed(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

// The replace handler puts U+FFFD in place of invalid UTF-8, where dump() would otherwise throw.
std::string simulator_json_text(const nlohmann::json& simulator) {
  // nlohmann keeps objects ordered by key and writes doubles in their shortest round-trip form.
  return simulator.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The text {"a":1} becomes window.__HOLLET_SIMULATOR__ = Object.freeze({"a":1}); the freeze is
// shallow, so nested objects are not frozen.
std::string simulator_init_script(const std::string& json_text) {
  return std::string(kFreezePrefix) + json_text + ");";
}

// The ?. call does nothing while the page has not defined its setter; the global already holds the
// new record by then.
std::string simulator_update_script(const std::string& json_text) {
  return std::string(kFreezePrefix) + json_text + "); window.__HOLLET_SET_SIMULATOR__?.(window.__HOLLET_SIMULATOR__);";
}

runtime::WindowConfig simulator_viewer_config(std::string_view title, const std::string& json_text, bool pinned) {
  // The title comes from the page's JSON, so it is valid UTF-8.
  runtime::WindowConfig config = window_interaction::companion_window_config(
      std::string(kSimulatorViewerLabel), std::string(kSimulatorViewerPage),
      std::string(base::first_code_points(title, kTitleCodePoints)), runtime::PhysicalSize{620, 760});
  config.visible = true;
  config.always_on_top = pinned;
  config.focusable = !pinned;
  config.initialization_script = simulator_init_script(json_text);
  return config;
}

// Both checks come before any window is touched, so a refused record leaves an open viewer as it
// was. An open viewer gets the record by script; otherwise a new one is built with the record in
// its initialization script. The first failing step ends the command with its error, and the steps
// before it are not undone.
CommandReply open_simulator_window_body(runtime::App& app, const ArgsOf<CommandId::open_simulator_window>& args) {
  const Json& simulator = args.get<"simulator">();
  const std::string origin = bridge_app(app).website_origin;
  if (!simulator.is_object()) return failed(std::string(kInvalidSimulatorUrl));
  // Tested apart from the whole record, so a missing, non-string or refused url answers with its
  // own sentence.
  auto url = simulator.find("url");
  if (url == simulator.end() || !url->is_string() ||
      !bridge::validate_simulator_url(url->get_ref<const std::string&>(), origin))
    return failed(std::string(kInvalidSimulatorUrl));
  // Wrapped as the website command that carries such a record, so the same validator can judge it.
  // The wrapper serves the check only; the page gets the bare simulator.
  const Json wrapped = {{"type", "upsert-simulator"}, {"profileId", "simulator-window"}, {"simulator", simulator}};
  if (!bridge::validate_bridge_command(wrapped, origin)) return failed(std::string(kInvalidSimulatorData));

  const std::string json_text = simulator_json_text(simulator);
  // One reading of the flag serves the whole call, so the window's level, focusable state and
  // focus agree.
  const bool pinned = args.get<"lock">().enabled.load();

  if (std::optional<runtime::Window> viewer = app.window_by_label(kSimulatorViewerLabel)) {
    // Sent before the reveal, so a viewer that cannot take the new record is not brought forward
    // with the old one.
    if (auto done = viewer->eval(simulator_update_script(json_text)); !done) return failed(done.error());
    if (auto done = viewer->set_always_on_top(pinned); !done) return failed(done.error());
    if (auto done = window_interaction::reveal_window(app, *viewer, pinned); !done) return failed(done.error());
    return ReplyJson(nullptr);
  }

  auto built = app.create_window(simulator_viewer_config(args.get<"title">(), json_text, pinned));
  if (!built) return failed(built.error());
  if (auto done = window_interaction::apply_window_interaction(app, *built, pinned); !done) return failed(done.error());
  // A pinned viewer is not focusable, so the focus is asked for only when unpinned.
  if (!pinned) {
    if (auto done = built->set_focus(); !done) return failed(done.error());
  }
  return ReplyJson(nullptr);
}

CommandReply close_simulator_window_body(runtime::App&, const ArgsOf<CommandId::close_simulator_window>& args) {
  if (!is_simulator_window(args.caller())) return failed(std::string(kSimulatorCallerError));
  if (auto done = args.get<"window">().close(); !done) return failed(done.error());
  return ReplyJson(nullptr);
}

CommandReply simulator_window_event_body(runtime::App&, const ArgsOf<CommandId::simulator_window_event>& args) {
  if (!is_simulator_window(args.caller())) return failed(std::string(kSimulatorCallerError));
  // The viewer reports what it rendered; nothing in the program depends on it, so it is dropped.
  return ReplyJson(nullptr);
}

// Does nothing when the variable is unset or empty. Reading and opening run in a spawned task,
// which owns a copy of the app handle and of the path, as getenv's pointer belongs to the
// environment.
void open_test_simulator(const runtime::App& app) {
  const char* path = std::getenv(kTestSimulatorVariable);
  if (path == nullptr || *path == '\0') return;
  app.spawn_async([app = runtime::App(app), file = std::string(path)]() mutable {
    std::ifstream in(file);
    if (!in) return;  // nothing to open yet
    // The false turns exceptions off: malformed text gives a discarded value, which fails
    // is_object() below and ends in the printed message.
    Json request = Json::parse(in, nullptr, false);
    std::string error = "the file does not hold {\"simulator\": ..., \"title\": \"...\"}";
    // is_object() must come first, because value() throws on other types. A missing title yields a
    // null Json, which is no string, so it is refused like a wrong one.
    if (request.is_object() && request.contains("simulator") && request.value("title", Json()).is_string()) {
      ArgsOf<CommandId::open_simulator_window> args;
      args.set<"lock">(app.state<WindowLockState>());
      args.set<"simulator">(request["simulator"]);
      args.set<"title">(request["title"].get<std::string>());
      auto opened = open_simulator_window_body(app, args);
      if (opened) return;
      error = opened.error();
    }
    base::print_error(std::string(kTestSimulatorVariable) + ": " + error);
  });
}

}  // namespace hollet
