// The native side of backup export: checks the page's backup text once more and writes it
// into the Downloads folder under a free name, never replacing an existing file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hollet {

inline constexpr std::size_t kMaxBackupBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxBackupNameBytes = 80;
inline constexpr int kMaxBackupCandidates = 100;

inline constexpr std::string_view kInvalidBackupError = "The generated backup is invalid or too large.";
inline constexpr std::string_view kInvalidBackupNameError = "The generated backup filename is invalid.";
inline constexpr std::string_view kBackupNamesTakenError = "Too many backups already use this filename.";

bool valid_backup_contents(std::string_view contents);
bool valid_backup_name(std::string_view name);

// The name itself, then stem-2.json ... stem-100.json, the stem being the name without
// every trailing ".json".
std::vector<std::string> backup_candidate_names(std::string_view name);

// Writes `contents` into `folder` under the first free candidate and answers the file's
// full path. A write or flush that fails removes the partly written file.
std::expected<std::string, std::string> write_backup(const std::filesystem::path& folder, std::string_view contents,
                                                     std::string_view name);

// The whole command after the folder is known: checks first, nothing written on a refusal.
std::expected<std::string, std::string> save_backup_to(
    const std::expected<std::filesystem::path, std::string>& downloads, std::string_view contents,
    std::string_view suggested_name);

}  // namespace hollet
