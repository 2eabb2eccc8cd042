#include "main/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "main/files/app_data_files.h"

namespace hollet::autostart {
namespace {

std::string entry_text(const AutostartPlace& place, const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nName=" + place.product_name + "\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

// The Exec value of an entry's [Desktop Entry] group; none when the file or the key is
// missing. A hidden entry (the session does not start it) reads as an empty value, which
// matches nothing and still stands in front of the legacy entry.
std::optional<std::string> read_exec(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::optional<std::string> exec;
  bool in_group = false;
  bool hidden = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    if (line == "Hidden=true") hidden = true;
    if (line.starts_with("Exec=") && !exec) exec = line.substr(5);
  }
  if (exec && hidden) exec->clear();
  return exec;
}

// A missing file is no error.
std::expected<void, std::string> remove_entry(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(error.message());
  return {};
}

}  // namespace

std::expected<AutostartPlace, std::string> current_place(std::string_view product_name) {
  std::filesystem::path config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::unexpected(std::string("The home folder is unknown."));
    config = std::filesystem::path(home) / ".config";
  }
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return AutostartPlace{config / "autostart", executable, std::string(product_name)};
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

nlohmann::ordered_json serialize_startup_status(const StartupStatus& status) {
  nlohmann::ordered_json json;
  json["enabled"] = status.enabled;
  json["locked"] = status.locked;
  json["source"] = status.source;
  return json;
}

}  // namespace hollet::autostart
