// Start at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<entry> (default
// ~/.config/autostart/) whose Exec holds the program's own path, quoted by the Desktop
// Entry rules. An entry of the earlier product name is read when ours is missing and is
// removed on every change.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::autostart {

inline constexpr std::string_view kEntryFile = "zorvel-hollet.desktop";
inline constexpr std::string_view kLegacyEntryFile = "norvessa-tavrin.desktop";

struct StartupStatus {
  bool enabled = false;
  bool locked = false;
  std::string source = "registry";
};

// Where the entries live and what they start; tests give their own.
struct AutostartPlace {
  std::filesystem::path folder;      // the autostart folder
  std::filesystem::path executable;  // the program to start
  std::string product_name;
};

// The folder from the environment ($XDG_CONFIG_HOME when absolute, else $HOME/.config) and
// the running executable.
std::expected<AutostartPlace, std::string> current_place(std::string_view product_name);

// The Exec value for a path: one argument in double quotes with " ` $ \ escaped, then the
// string escapes of the file format (\ doubled) and % doubled. A path holding a control
// character cannot be written.
std::expected<std::string, std::string> exec_value(const std::filesystem::path& executable);

std::expected<StartupStatus, std::string> startup_status(const AutostartPlace& place);
std::expected<StartupStatus, std::string> set_startup_enabled(const AutostartPlace& place, bool enabled);

nlohmann::ordered_json serialize_startup_status(const StartupStatus& status);

}  // namespace hollet::autostart
