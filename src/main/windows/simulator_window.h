// The simulator viewer window: one borderless window "simulator-viewer" showing a saved build
// simulator on its own page. The host checks the record as it checks website commands, hands
// it to the page only as JSON text inside a script of its own, and keeps nothing.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/commands/command_registry.h"
#include "runtime/types.h"

namespace hollet {

inline constexpr std::string_view kSimulatorViewerLabel = "simulator-viewer";
inline constexpr std::string_view kSimulatorViewerPage = "simulator-window.html";
inline constexpr std::string_view kInvalidSimulatorUrl = "Invalid simulator URL";
inline constexpr std::string_view kInvalidSimulatorData = "Invalid simulator data";

// The simulator as the page receives it: compact JSON, members in key order.
std::string simulator_json_text(const nlohmann::json& simulator);
// Run at every page load of the viewer, before its own scripts.
std::string simulator_init_script(const std::string& json_text);
// Run once in an open viewer: replaces the record and renders it when the page is ready.
std::string simulator_update_script(const std::string& json_text);

// How the viewer is built for a title argument, the record's JSON text and the pinned flag.
runtime::WindowConfig simulator_viewer_config(std::string_view title, const std::string& json_text, bool pinned);

// The three bodies: open (any window, worker pool), close and event (simulator windows only).
CommandReply open_simulator_window_body(runtime::App& app, const ArgsOf<CommandId::open_simulator_window>& args);
CommandReply close_simulator_window_body(runtime::App& app, const ArgsOf<CommandId::close_simulator_window>& args);
CommandReply simulator_window_event_body(runtime::App& app, const ArgsOf<CommandId::simulator_window_event>& args);

// Test support, like the command trace: when this variable names a JSON file holding
// {"simulator": ..., "title": ...}, the program opens that record in the viewer once set up and
// again at every later start handed over to it (reading the file anew each time), exactly as
// the HUD's open button would. It lets the window test drive the viewer without a website.
inline constexpr const char* kTestSimulatorVariable = "HOLLET_TEST_SIMULATOR";
void open_test_simulator(const runtime::App& app);

}  // namespace hollet
