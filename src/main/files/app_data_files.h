// The host's small files in the per-user application data directory: resolving a file name to
// its path (creating the directory on demand), writing a whole file with retries, and reading a
// whole file as UTF-8 text.
//
// The directory is private to the user (0700) and so are the files (0600); permissions that are
// looser are tightened whenever a path is resolved. A write goes to a temporary file in the same
// directory that is flushed and then renamed over the target, so a crash leaves either the old or
// the new contents, never a torn file.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace hollet::files {

inline constexpr int kWriteAttempts = 20;
inline constexpr std::chrono::milliseconds kRetryPause{250};

// Answers the application data directory, or the resolver's error text. Asked at every lookup.
using AppDataDirResolver = std::function<std::expected<std::filesystem::path, std::string>()>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

void sleep_for(std::chrono::milliseconds pause);

// What file users need of the application: where the directory is and how to pause between
// attempts (tests pass a sleeper that does not wait, or one that repairs the fault).
struct AppData {
  AppDataDirResolver dir;
  Sleeper sleep = sleep_for;
};

// A resolver for a fixed directory (tests, tools).
AppDataDirResolver fixed_app_data_dir(std::filesystem::path dir);

std::expected<std::filesystem::path, std::string> app_data_file_path(const AppDataDirResolver& dir,
                                                                     std::string_view file_name);
inline std::expected<std::filesystem::path, std::string> app_data_file_path(const AppData& app,
                                                                            std::string_view file_name) {
  return app_data_file_path(app.dir, file_name);
}

// Whether new files can be made in the directory: one is created and removed again, under the
// writer's temporary-file name, so a crash in between leaves only what remove_write_leftovers
// clears. The error is the system's text (for example "Read-only file system").
std::expected<void, std::string> check_writable_dir(const std::filesystem::path& dir);

// Up to kWriteAttempts attempts kRetryPause apart; the error is the last attempt's text.
std::expected<void, std::string> write_file_with_retry(const std::filesystem::path& path, std::string_view contents,
                                                       const Sleeper& sleep = sleep_for);

// Removes what a write left behind when the program ended between creating its temporary file
// and the rename: regular files directly in the data directory whose names are the ones the
// writer makes (".<name>.tmp-" and twelve hex digits). Answers how many were removed; a missing
// directory has none.
std::expected<std::size_t, std::string> remove_write_leftovers(const AppDataDirResolver& dir);

struct ReadError {
  bool not_found = false;
  std::string text;
};

// The whole file; a file that is not valid UTF-8 is a failed read.
std::expected<std::string, ReadError> read_utf8_file(const std::filesystem::path& path);

}  // namespace hollet::files
