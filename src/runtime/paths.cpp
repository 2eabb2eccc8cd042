// XDG path resolution. The data folder is created on demand and kept private (0700); the
// Downloads folder is only resolved, never created. A folder of ours that is open to others
// is closed again; one that belongs to another user is refused.
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/system.h"

namespace hollet::runtime {
namespace {

// Turns environment variables into the folders the application uses, returning failures as text
// rather than throwing. The three resolvers share absolute_env, so an unusable variable falls back
// to the default location. The data and runtime folders then pass through ensure_private_dir,
// which touches the disk, while the download folder only depends on what download_entry finds in
// the user's configuration.
constexpr mode_t kPrivateDirMode = 0700;
constexpr std::string_view kUserDirsFile = "user-dirs.dirs";

// A relative value counts as unset: "/srv/data" gives a path, while "data" and "" give none and
// lead the caller to its fallback.
std::optional<std::filesystem::path> absolute_env(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::expected<std::filesystem::path, std::string> home(const EnvLookup& env) {
  if (auto path = absolute_env(env, "HOME")) return *path;
  return std::unexpected(std::string("the home folder is unknown (HOME is not set)"));
}

// Creates `folder` (and its parents) and makes sure it is a private folder of ours.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& folder) {
  std::error_code error;
  // Only the parents are made here, with default modes; parents that already exist are no error.
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected("could not create " + folder.parent_path().string() + ": " + error.message());
  // mkdir takes the mode at creation, so a new folder is never open to others, even briefly.
  // EEXIST passes because the checks below decide whether the existing entry will do.
  if (::mkdir(folder.c_str(), kPrivateDirMode) != 0 && errno != EEXIST)
    return std::unexpected(base::errno_text("could not create " + folder.string(), errno));
  struct stat info {};
  // lstat does not follow a symbolic link, so a link at this path fails the folder test below even
  // if it points to a folder.
  if (::lstat(folder.c_str(), &info) != 0)
    return std::unexpected(base::errno_text("could not read " + folder.string(), errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return std::unexpected(folder.string() + " belongs to another user");
  // Mode 0755 leaves 0055 under this mask and is reset to 0700; 0700 leaves 0 and is not touched.
  if ((info.st_mode & 0077) != 0) {
    if (::chmod(folder.c_str(), kPrivateDirMode) != 0)
      return std::unexpected(base::errno_text("could not protect " + folder.string(), errno));
  }
  return {};
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs file: "$HOME/..." or an absolute path.
std::optional<std::filesystem::path> download_entry(const std::filesystem::path& file,
                                                    const std::filesystem::path& home_dir) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  // A later valid entry replaces an earlier one; a malformed later line leaves the earlier one in
  // place.
  std::optional<std::filesystem::path> found;
  std::string line;
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest = std::string_view(line).substr(start);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    if (rest.size() < 2 || rest.front() != '"') continue;
    // Only \" and \\ escapes occur in this file.
    std::string unescaped;
    bool closed = false;
    // Starts after the opening quote. Text behind the closing quote is ignored, and a line without
    // one is skipped.
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        unescaped += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        unescaped += rest[i];
      }
    }
    if (!closed) continue;
    if (unescaped.starts_with("$HOME")) {
      // "$HOME/Files" leaves "/Files", and "$HOMEwork" leaves "work", which is not below the home
      // folder and is skipped. The leading slashes must go, because joining a path with an
      // absolute one drops the left side.
      std::string tail = unescaped.substr(5);
      if (!tail.empty() && tail.front() != '/') continue;
      while (!tail.empty() && tail.front() == '/') tail.erase(tail.begin());
      found = tail.empty() ? home_dir : home_dir / tail;
    } else if (!unescaped.empty() && unescaped.front() == '/') {
      found = std::filesystem::path(unescaped);
    }
  }
  return found;
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise. The result is copied
    // because later changes to the environment may invalidate the pointer.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::expected<std::filesystem::path, std::string> resolve_app_data_dir(std::string_view identifier,
                                                                       const EnvLookup& env) {
  std::filesystem::path base;
  if (auto data = absolute_env(env, "XDG_DATA_HOME"))
    base = *data;
  else {
    auto home_dir = home(env);
    if (!home_dir) return std::unexpected(home_dir.error());
    base = *home_dir / ".local" / "share";
  }
  auto folder = base / std::string(identifier);
  if (auto ok = ensure_private_dir(folder); !ok) return std::unexpected(ok.error());
  return folder;
}

std::expected<std::filesystem::path, std::string> resolve_download_dir(const EnvLookup& env) {
  // Needed even when XDG_CONFIG_HOME is set: both "$HOME" entries and the final fallback build on
  // it.
  auto home_dir = home(env);
  if (!home_dir) return std::unexpected("could not resolve the Downloads folder: " + home_dir.error());
  std::filesystem::path config;
  if (auto xdg = absolute_env(env, "XDG_CONFIG_HOME"))
    config = *xdg;
  else
    config = *home_dir / ".config";
  if (auto entry = download_entry(config / std::string(kUserDirsFile), *home_dir)) return *entry;
  return *home_dir / "Downloads";
}

std::expected<std::filesystem::path, std::string> resolve_runtime_dir(std::string_view identifier,
                                                                      const EnvLookup& env) {
  std::filesystem::path folder;
  // This resolver never needs HOME. The user id in the fallback name keeps users apart in the
  // shared /tmp: "app" for user 1000 becomes /tmp/app-1000.
  if (auto runtime = absolute_env(env, "XDG_RUNTIME_DIR"))
    folder = *runtime / std::string(identifier);
  else
    folder = std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::geteuid()));
  if (auto ok = ensure_private_dir(folder); !ok) return std::unexpected(ok.error());
  return folder;
}

}  // namespace hollet::runtime
