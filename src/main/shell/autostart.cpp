#include "main/shell/autostart.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "main/files/app_data_files.h"
#include "runtime/background_portal.h"

namespace hollet::autostart {
namespace {

std::string entry_text(const AutostartPlace& place, const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nName=" + place.product_name + "\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

struct EntryKeys {
  std::optional<std::string> exec;
  bool hidden = false;  // the session does not start it
};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Keys by which the desktop switches an entry off while keeping it: Hidden=true everywhere,
// and the switches the GNOME and MATE session settings write (...-enabled=false).
bool switches_off(std::string_view key, std::string_view value) {
  if (key == "Hidden") return value == "true";
  if (key == "X-GNOME-Autostart-enabled" || key == "X-MATE-Autostart-enabled") return value == "false";
  return false;
}

// The keys of an entry's [Desktop Entry] group that matter here; none when the file cannot
// be read. Spaces around the '=' do not count.
std::optional<EntryKeys> read_entry(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  EntryKeys keys;
  bool in_group = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_group || equals == std::string::npos) continue;
    const auto key = trimmed(std::string_view(line).substr(0, equals));
    auto value = std::string_view(line).substr(equals + 1);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    if (switches_off(key, trimmed(value))) keys.hidden = true;
    if (key == "Exec" && !keys.exec) keys.exec = std::string(value);
  }
  return keys;
}

// The Exec value of an entry; none when the file or the key is missing. An entry switched off
// reads as an empty value, which matches nothing and still stands in front of the legacy entry.
std::optional<std::string> read_exec(const std::filesystem::path& file) {
  auto keys = read_entry(file);
  if (!keys || !keys->exec) return std::nullopt;
  if (keys->hidden) keys->exec->clear();
  return keys->exec;
}

// A missing file is no error.
std::expected<void, std::string> remove_entry(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(error.message());
  return {};
}

// $<variable> when it holds an absolute path, else $HOME/.config.
std::expected<std::filesystem::path, std::string> config_folder(const char* variable) {
  const char* value = std::getenv(variable);
  if (value && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::unexpected(std::string("The home folder is unknown."));
  return std::filesystem::path(home) / ".config";
}

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return executable;
}

std::chrono::milliseconds portal_timeout() {
  const char* value = std::getenv(kPortalTimeoutVariable);
  if (!value) return kPortalTimeout;
  const std::string_view text(value);
  std::uint32_t ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end != text.data() + text.size() || ms == 0) return kPortalTimeout;
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::expected<AutostartPlace, std::string> current_place(std::string_view product_name) {
  const auto config = config_folder("XDG_CONFIG_HOME");
  if (!config) return std::unexpected(config.error());
  const auto executable = executable_path();
  if (!executable) return std::unexpected(executable.error());
  return AutostartPlace{*config / "autostart", *executable, std::string(product_name)};
}

std::expected<std::string, std::string> exec_value(const std::filesystem::path& executable) {
  std::string quoted = "\"";
  for (const char c : executable.string()) {
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      return std::unexpected(std::string("The program's path cannot be written into a start-up entry."));
    // Escaped for the quoting, and that backslash again for the file's string rules.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '\\') quoted += "\\\\\\";
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return quoted;
}

std::expected<StartupStatus, std::string> startup_status(const AutostartPlace& place) {
  const auto expected = exec_value(place.executable);
  if (!expected) return std::unexpected(expected.error());
  auto exec = read_exec(place.folder / kEntryFile);
  if (!exec) exec = read_exec(place.folder / kLegacyEntryFile);
  return StartupStatus{exec && *exec == *expected, false, "registry"};
}

std::expected<StartupStatus, std::string> set_startup_enabled(const AutostartPlace& place, bool enabled) {
  const auto exec = exec_value(place.executable);
  if (!exec) return std::unexpected(exec.error());
  if (enabled) {
    std::error_code error;
    std::filesystem::create_directories(place.folder, error);
    if (error) return std::unexpected(error.message());
    if (auto written = files::write_file_with_retry(place.folder / kEntryFile, entry_text(place, *exec)); !written)
      return std::unexpected(written.error());
    // The entry is in place; a legacy entry that will not go only shows in the state read back.
    (void)remove_entry(place.folder / kLegacyEntryFile);
  } else {
    if (auto removed = remove_entry(place.folder / kEntryFile); !removed) return std::unexpected(removed.error());
    if (auto removed = remove_entry(place.folder / kLegacyEntryFile); !removed) return std::unexpected(removed.error());
  }
  return startup_status(place);
}

std::optional<std::string> package_id() {
  const char* id = std::getenv("FLATPAK_ID");
  if (!id || !*id) return std::nullopt;
  return std::string(id);
}

std::expected<PackagePlace, std::string> package_place(std::string_view app_id, std::string_view product_name) {
  const auto config = config_folder("HOST_XDG_CONFIG_HOME");
  if (!config) return std::unexpected(config.error());
  const auto executable = executable_path();
  if (!executable) return std::unexpected(executable.error());
  return PackagePlace{std::string(app_id), *config / "autostart", *executable, std::string(product_name),
                      portal_timeout()};
}

StartupStatus package_startup_status(const PackagePlace& place) {
  const auto entry = read_entry(place.host_folder / (place.app_id + ".desktop"));
  return StartupStatus{entry && !entry->hidden, false, "package"};
}

std::expected<StartupStatus, std::string> set_package_startup_enabled(const PackagePlace& place, bool enabled) {
  const auto granted = runtime::request_autostart({.autostart = enabled,
                                                   .commandline = {place.executable.string()},
                                                   .reason = "Launch " + place.product_name + " when you sign in.",
                                                   .timeout = place.timeout});
  if (!granted) return std::unexpected(granted.error());
  if (!enabled) return package_startup_status(place);
  if (!*granted) return std::unexpected(std::string(kPackageRefusal));
  // The portal's word stands: the host's folder may be hidden from the sandbox.
  return StartupStatus{true, false, "package"};
}

namespace {

// Runs `package` on the sandbox's place when the program runs sandboxed, else `portable` on
// its own entry's place; which applies is read afresh at every call.
template <class Package, class Portable>
std::expected<StartupStatus, std::string> on_current_place(std::string_view product_name, Package package,
                                                           Portable portable) {
  if (const auto id = package_id()) {
    const auto place = package_place(*id, product_name);
    if (!place) return std::unexpected(place.error());
    return package(*place);
  }
  const auto place = current_place(product_name);
  if (!place) return std::unexpected(place.error());
  return portable(*place);
}

}  // namespace

std::expected<StartupStatus, std::string> current_startup_status(std::string_view product_name) {
  return on_current_place(
      product_name, [](const PackagePlace& place) { return package_startup_status(place); },
      [](const AutostartPlace& place) { return startup_status(place); });
}

std::expected<StartupStatus, std::string> set_current_startup_enabled(std::string_view product_name, bool enabled) {
  return on_current_place(
      product_name, [&](const PackagePlace& place) { return set_package_startup_enabled(place, enabled); },
      [&](const AutostartPlace& place) { return set_startup_enabled(place, enabled); });
}

nlohmann::ordered_json serialize_startup_status(const StartupStatus& status) {
  nlohmann::ordered_json json;
  json["enabled"] = status.enabled;
  json["locked"] = status.locked;
  json["source"] = status.source;
  return json;
}

}  // namespace hollet::autostart
