// Where the application keeps its files, by the XDG rules. The resolver reads the
// environment it is given, so tests can point it at temporary folders.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hollet::runtime {

// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
EnvLookup process_environment();

// $XDG_DATA_HOME/<identifier>, or $HOME/.local/share/<identifier> when XDG_DATA_HOME is unset,
// empty or relative. Created with its parents; the folder itself is mode 0700.
std::expected<std::filesystem::path, std::string> resolve_app_data_dir(std::string_view identifier,
                                                                       const EnvLookup& env);

// The XDG user directory DOWNLOAD from $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config/user-dirs.dirs), else $HOME/Downloads. Only resolved: a caller that writes
// there creates it when missing (the backup writer does).
std::expected<std::filesystem::path, std::string> resolve_download_dir(const EnvLookup& env);

// $XDG_RUNTIME_DIR/<identifier>, created 0700; when XDG_RUNTIME_DIR is unset,
// /tmp/<identifier>-<uid>. A folder owned by another user is refused.
std::expected<std::filesystem::path, std::string> resolve_runtime_dir(std::string_view identifier,
                                                                      const EnvLookup& env);

}  // namespace hollet::runtime
