// POSIX calls are used directly where the permissions and the flush-and-rename sequence matter;
// every handle is closed by its owner.
#include "app_data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "base/system.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace hollet::files {
namespace {

// Resolves names inside a private directory, replaces whole files by way of a temporary file
// beside them, and reads files back as checked text. Callers first get a path from
// app_data_file_path, which creates the directory and tightens permissions, and then write or read
// that path. temp_name_for and is_temp_name must stay in step, since the cleanup recognises
// leftovers by name alone. System failures are returned as text built from errno, which has to be
// read before another call can change it.
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::size_t kReadChunk = 64 * 1024;

// mkdir -p with private permissions for every directory it creates.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    // Grows the path one part at a time, so parents are made before children. Parts that already
    // exist are passed over.
    partial /= part;
    if (::mkdir(partial.c_str(), kDirMode) == 0 || errno == EEXIST) continue;
    return std::unexpected(base::errno_text(errno));
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the final path is checked
  // to be a directory.
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return std::unexpected(base::errno_text(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(base::errno_text(ENOTDIR));
  // 077 covers the group and other bits: 0755 leaves 055 and is tightened to 0700, while 0700
  // leaves 0 and is not touched. Existing parent directories keep their modes.
  if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), kDirMode) != 0) {
    return std::unexpected(base::errno_text(errno));
  }
  return {};
}

// Regular files only: a symbolic link is left alone rather than followed.
void tighten_existing_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
    ::chmod(path.c_str(), kFileMode);
  }
}

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 12;
constexpr char kHex[] = "0123456789abcdef";

std::string temp_name_for(const std::filesystem::path& path) {
  // One generator per thread, so concurrent writers need no lock to draw a name.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::string suffix;
  std::uint64_t bits = engine();
  // Each digit takes the lowest four bits, so twelve digits use 48 of the 64 random bits.
  for (std::size_t i = 0; i < kTempSuffixLength; ++i, bits >>= 4) suffix += kHex[bits & 0xF];
  // For "a.json" this gives ".a.json.tmp-" followed by twelve digits.
  return "." + path.filename().string() + std::string(kTempInfix) + suffix;
}

// Exactly the names temp_name_for makes, for some non-empty file name.
bool is_temp_name(std::string_view name) {
  const std::size_t tail = kTempInfix.size() + kTempSuffixLength;
  // The shortest match has 19 characters: the dot, one character of file name, and a tail of 5 +
  // 12. This also keeps the substr offsets below in range.
  if (name.size() < 1 + 1 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTempInfix.size()) != kTempInfix) return false;
  const std::string_view suffix = name.substr(name.size() - kTempSuffixLength);
  return suffix.find_first_not_of(kHex) == std::string_view::npos;
}

}  // namespace

std::expected<void, std::string> check_writable_dir(const std::filesystem::path& dir) {
  // Just the last part of the inner path enters the name, so the probe is made directly in dir.
  const std::filesystem::path probe = dir / temp_name_for(dir / "write-check");
  base::UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
  if (fd.fd() < 0) return std::unexpected(base::errno_text(errno));
  fd.close();
  ::unlink(probe.c_str());
  return {};
}

namespace {

std::expected<void, std::string> write_once(const std::filesystem::path& path, std::string_view contents) {
  // The temporary file shares the target's directory because rename cannot move a file across file
  // systems.
  const std::filesystem::path temp = path.parent_path() / temp_name_for(path);
  // O_EXCL makes the open fail if the name is taken, so an existing file is never written into. A
  // later attempt draws a new name.
  base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
  if (fd.fd() < 0) return std::unexpected(base::errno_text(errno));
  // Takes the error number by value, because closing and unlinking may overwrite errno before the
  // text is made.
  const auto fail = [&](int err) -> std::expected<void, std::string> {
    fd.close();
    ::unlink(temp.c_str());
    return std::unexpected(base::errno_text(err));
  };
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd.fd(), contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // write may accept fewer bytes than offered; the next round continues after those already
    // taken.
    written += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  if (::fsync(fd.fd()) != 0) return fail(errno);
  // close can report a delayed write error, so the target is replaced only after it succeeds.
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(base::errno_text(err));
  }
  // Make the rename itself durable; a failure here does not undo the write.
  base::UniqueFd dir(
      ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd() >= 0) ::fsync(dir.fd());
  return {};
}

}  // namespace

void sleep_for(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

AppDataDirResolver fixed_app_data_dir(std::filesystem::path dir) {
  return [dir = std::move(dir)]() -> std::expected<std::filesystem::path, std::string> { return dir; };
}

std::expected<std::filesystem::path, std::string> app_data_file_path(const AppDataDirResolver& dir,
                                                                     std::string_view file_name) {
  // Calling an empty std::function would throw, so a missing resolver is answered as an error
  // here.
  if (!dir) return std::unexpected(std::string("The application data directory is unknown."));
  auto resolved = dir();
  if (!resolved) return std::unexpected(resolved.error());
  if (auto made = create_private_dirs(*resolved); !made) return std::unexpected(made.error());
  std::filesystem::path path = *resolved / std::filesystem::path(std::string(file_name));
  tighten_existing_file(path);
  return path;
}

// Run this while no write is in progress: a temporary file still in use has the same kind of name
// and would be removed, making its rename fail.
std::expected<std::size_t, std::string> remove_write_leftovers(const AppDataDirResolver& dir) {
  if (!dir) return std::unexpected(std::string("The application data directory is unknown."));
  auto resolved = dir();
  if (!resolved) return std::unexpected(resolved.error());
  std::error_code error;
  std::filesystem::directory_iterator entries(*resolved, error);
  // Unlike app_data_file_path, this does not create a missing directory.
  if (error == std::errc::no_such_file_or_directory) return 0;
  if (error) return std::unexpected(error.message());
  std::size_t removed = 0;
  // When increment fails the iterator becomes the end iterator, so the loop stops and the error is
  // reported after it.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    struct stat info {};
    const auto& path = entries->path();
    if (!is_temp_name(path.filename().string())) continue;
    // lstat keeps symbolic links out. A file that cannot be removed is skipped and not counted.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
  }
  if (error) return std::unexpected(error.message());
  return removed;
}

std::expected<void, std::string> write_file_with_retry(const std::filesystem::path& path, std::string_view contents,
                                                       const Sleeper& sleep) {
  std::string last_error;
  for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
    auto written = write_once(path, contents);
    if (written) return {};
    last_error = std::move(written.error());
    // No pause follows the last attempt, so 20 failures wait 19 times 250 ms, or 4.75 seconds,
    // besides the writes themselves. An empty sleeper falls back to sleep_for.
    if (attempt < kWriteAttempts) (sleep ? sleep : Sleeper(sleep_for))(kRetryPause);
  }
  return std::unexpected(last_error);
}

std::expected<std::string, ReadError> read_utf8_file(const std::filesystem::path& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd() < 0) {
    const int err = errno;
    // not_found is set for ENOENT alone, so callers can tell a missing file from one that exists
    // but cannot be opened.
    return std::unexpected(ReadError{.not_found = err == ENOENT, .text = base::errno_text(err)});
  }
  std::string data;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(fd.fd(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadError{.text = base::errno_text(errno)});
    }
    if (n == 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  // Checked on the joined data, since a multi-byte character may be split between two chunks. An
  // empty file skips the append and reaches this check as an empty string.
  if (!base::is_valid_utf8(data)) return std::unexpected(ReadError{.text = "stream did not contain valid UTF-8"});
  return data;
}

}  // namespace hollet::files
