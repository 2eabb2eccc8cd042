// Start at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<entry> (default
// ~/.config/autostart/) whose Exec holds the program's own path, quoted by the Desktop
// Entry rules. An entry of the earlier product name is read when ours is missing and is
// removed on every change.
//
// A sandboxed install (Flatpak, $FLATPAK_ID set) cannot write the host's entries: it asks the
// desktop portal, which writes <app id>.desktop into the host's autostart folder. Which of the
// two applies is decided afresh at every call.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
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

inline constexpr std::string_view kPackageRefusal = "Desktop startup settings did not enable the app.";
// How long the portal may take, a dialog for the user included.
inline constexpr std::chrono::milliseconds kPortalTimeout{60'000};
// Milliseconds in place of kPortalTimeout, for tests of a portal that never answers.
inline constexpr const char* kPortalTimeoutVariable = "HOLLET_PORTAL_TIMEOUT_MS";

struct PackagePlace {
  std::string app_id;
  std::filesystem::path host_folder;  // the host's autostart folder, as far as the sandbox sees it
  std::filesystem::path executable;
  std::string product_name;
  std::chrono::milliseconds timeout = kPortalTimeout;
};

// The package identity: $FLATPAK_ID when set and not empty.
std::optional<std::string> package_id();

// The host's folder from $HOST_XDG_CONFIG_HOME when absolute, else $HOME/.config.
std::expected<PackagePlace, std::string> package_place(std::string_view app_id, std::string_view product_name);

// Enabled while the host's entry exists and is not switched off (Hidden=true, or the GNOME or
// MATE session's ...-Autostart-enabled=false); the portal offers no getter.
StartupStatus package_startup_status(const PackagePlace& place);

// Asks the portal; enabling fails with kPackageRefusal unless it grants, disabling replies
// the state read afterwards.
std::expected<StartupStatus, std::string> set_package_startup_enabled(const PackagePlace& place, bool enabled);

// The package path when the program runs sandboxed, else the entry of its own.
std::expected<StartupStatus, std::string> current_startup_status(std::string_view product_name);
std::expected<StartupStatus, std::string> set_current_startup_enabled(std::string_view product_name, bool enabled);

nlohmann::ordered_json serialize_startup_status(const StartupStatus& status);

}  // namespace hollet::autostart
