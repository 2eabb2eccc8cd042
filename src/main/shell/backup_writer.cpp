/*
 * Checks a backup's contents and suggested name, then writes it to the downloads folder under the
 * first free name. save_backup_to runs both checks before it touches the disk, and write_backup
 * relies on them, as it checks neither itself. A file is created exclusively, written in full and
 * synced before its path is returned; a failure on the way removes it again.
 */
#include "main/shell/backup_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "main/bridge/bridge_json.h"

namespace hollet {
namespace {

constexpr std::string_view kPrefix = "Zorvel-Hollet-backup-";
constexpr std::string_view kLegacyPrefix = "Norvessa-Tavrin-backup-";
constexpr std::string_view kExtension = ".json";
constexpr mode_t kBackupFileMode = 0644;

std::string os_error_text(int err) { return std::strerror(err); }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// An unsigned integer written without fraction or exponent: 1.0 and 1e0 are not 1.
bool is_integer_one(const nlohmann::json& value) {
  return value.is_number_unsigned() && value.get<std::uint64_t>() == 1;
}

// A single write may take only part of the bytes, so the loop goes on with the rest until none is
// left.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // Interrupted by a signal before anything was written: the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

bool valid_backup_contents(std::string_view contents) {
  // The size is checked first, so oversized text is never parsed.
  if (contents.size() > kMaxBackupBytes) return false;
  auto parsed = bridge::parse_json_document(contents);
  if (!parsed || !parsed->is_object()) return false;
  const auto product = parsed->find("product");
  // The type check must come before get_ref, which throws when the value is not a string.
  if (product == parsed->end() || !product->is_string()) return false;
  const auto& name = product->get_ref<const std::string&>();
  if (name != "Zorvel Hollet" && name != "Norvessa Tavrin") return false;
  const auto version = parsed->find("formatVersion");
  if (version == parsed->end() || !is_integer_one(*version)) return false;
  const auto data = parsed->find("data");
  return data != parsed->end() && data->is_object();
}

// The allowed characters include no slash, so the name cannot lead out of the folder it is joined
// to.
bool valid_backup_name(std::string_view name) {
  if (!name.starts_with(kPrefix) && !name.starts_with(kLegacyPrefix)) return false;
  if (name.size() > kMaxBackupNameBytes || !name.ends_with(kExtension)) return false;
  for (char c : name)
    if (!is_name_char(c)) return false;
  return true;
}

// The name itself comes first, then numbered ones from 2: "x.json" gives "x.json", "x-2.json",
// "x-3.json" and so on up to kMaxBackupCandidates. Repeated extensions are stripped for the
// numbered names only, so "x.json.json" is followed by "x-2.json".
std::vector<std::string> backup_candidate_names(std::string_view name) {
  std::string_view stem = name;
  while (stem.ends_with(kExtension)) stem.remove_suffix(kExtension.size());
  std::vector<std::string> names{std::string(name)};
  for (int n = 2; n <= kMaxBackupCandidates; ++n)
    names.push_back(std::string(stem) + "-" + std::to_string(n) + std::string(kExtension));
  return names;
}

std::expected<std::string, std::string> write_backup(const std::filesystem::path& folder, std::string_view contents,
                                                     std::string_view name) {
  for (const std::string& candidate : backup_candidate_names(name)) {
    const std::filesystem::path path = folder / candidate;
    // O_EXCL: an existing file is never replaced, not even by a racing writer.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kBackupFileMode);
    if (fd < 0) {
      // Only a taken name leads to the next candidate; another error, such as a missing
      // permission, ends the attempt.
      if (errno == EEXIST) continue;
      return std::unexpected(os_error_text(errno));
    }
    auto written = write_all(fd, contents);
    // A full disk or a device error may show only at the sync, so success is not reported before
    // it. After a failed write it is skipped and the first error is kept.
    if (written && ::fsync(fd) != 0) written = std::unexpected(os_error_text(errno));
    // The close runs in every case, so the descriptor does not leak; its own error counts only
    // when nothing failed earlier.
    if (::close(fd) != 0 && written) written = std::unexpected(os_error_text(errno));
    if (!written) {
      // No truncated backup stays behind under a valid name.
      ::unlink(path.c_str());
      return std::unexpected(written.error());
    }
    return path.string();
  }
  return std::unexpected(std::string(kBackupNamesTakenError));
}

std::expected<std::string, std::string> save_backup_to(
    const std::expected<std::filesystem::path, std::string>& downloads, std::string_view contents,
    std::string_view suggested_name) {
  if (!valid_backup_contents(contents)) return std::unexpected(std::string(kInvalidBackupError));
  if (!valid_backup_name(suggested_name)) return std::unexpected(std::string(kInvalidBackupNameError));
  // An unknown downloads folder is reported only after the contents and the name have passed.
  if (!downloads) return std::unexpected(downloads.error());
  // Windows always has a Downloads folder; a Linux home may not, so make it like xdg-user-dirs would.
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(*downloads, error);
  if (error) return std::unexpected(error.message());
  return write_backup(*downloads, contents, suggested_name);
}

}  // namespace hollet
