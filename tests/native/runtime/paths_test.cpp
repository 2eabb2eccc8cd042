// Path resolution by the XDG rules, against real folders and a given environment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <map>

#include "../support/temp_dir.h"
#include "runtime/paths.h"

namespace hollet::runtime {
namespace {

using hollet::testing::TempDir;

// The lambda holds its own copy of the map, so the lookup stays valid after the argument is gone.
// A variable set to "" comes back as an empty string and a missing one as nullopt, which lets the
// cases tell the two apart.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// The mask drops the file type bits, leaving only the permissions. Because info starts zeroed, a
// path that can't be read yields 0 and fails a comparison with 0700.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(AppDataDir, FollowsXdgDataHomeAndIsCreatedPrivate) {
  TempDir temp;
  auto home = temp.path() / "home";
  auto data = temp.path() / "data";
  struct Case {
    std::map<std::string, std::string> env;
    std::filesystem::path expected;
  };
  // An empty or relative XDG_DATA_HOME counts as unset and falls back to HOME. The last three
  // cases share one folder, so the later two also cover a folder that already exists.
  const std::vector<Case> cases{
      {{{"HOME", home}, {"XDG_DATA_HOME", data}}, data / "app.example.test"},
      {{{"HOME", home}}, home / ".local/share/app.example.test"},
      {{{"HOME", home}, {"XDG_DATA_HOME", ""}}, home / ".local/share/app.example.test"},
      {{{"HOME", home}, {"XDG_DATA_HOME", "relative/data"}}, home / ".local/share/app.example.test"},
  };
  for (auto& c : cases) {
    auto dir = resolve_app_data_dir("app.example.test", env_of(c.env));
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, c.expected);
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
    EXPECT_EQ(mode_of(*dir), 0700u);
  }

  // An existing folder that others may read is closed again; a file in its place fails.
  auto open_dir = temp.path() / "open" / "app.example.test";
  std::filesystem::create_directories(open_dir);
  ::chmod(open_dir.c_str(), 0755);
  // HOME is absent here: an absolute XDG_DATA_HOME is enough by itself.
  ASSERT_TRUE(resolve_app_data_dir("app.example.test", env_of({{"XDG_DATA_HOME", temp.path() / "open"}})));
  EXPECT_EQ(mode_of(open_dir), 0700u);

  std::filesystem::create_directories(temp.path() / "blocked");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next call looks for a folder there.
  std::ofstream(temp.path() / "blocked" / "app.example.test") << "x";
  EXPECT_FALSE(resolve_app_data_dir("app.example.test", env_of({{"XDG_DATA_HOME", temp.path() / "blocked"}})));
  EXPECT_FALSE(resolve_app_data_dir("app.example.test", env_of({})));
}

TEST(DownloadDir, ReadsTheUserDirsFileAndNeverCreatesTheFolder) {
  TempDir temp;
  auto home = temp.path() / "home";
  auto config = temp.path() / "config";
  std::filesystem::create_directories(config);
  struct Case {
    std::string file;  // user-dirs.dirs content; empty for no file
    std::filesystem::path expected;
  };
  // $HOME is expanded only as a whole name, so $HOMEWORK/x is not read as HOME plus "WORK/x" and
  // the default applies. "$HOME/" gives the home folder without a trailing slash, and \" inside
  // the value becomes a plain quote.
  const std::vector<Case> cases{
      {"", home / "Downloads"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n", home / "Telechargements"},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home / "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"\n", home / "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", home / "My \"Files\""},
  };
  for (auto& c : cases) {
    // The folder is shared by all cases, so the previous file has to go first; otherwise a case
    // with no file would read the one before it.
    std::filesystem::remove(config / "user-dirs.dirs");
    if (!c.file.empty()) std::ofstream(config / "user-dirs.dirs") << c.file;
    auto dir = resolve_download_dir(env_of({{"HOME", home}, {"XDG_CONFIG_HOME", config}}));
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, c.expected) << c.file;
    // Holds also where Downloads is the answer: the path is returned although nothing exists
    // there.
    EXPECT_FALSE(std::filesystem::exists(home / "Downloads"));
  }
  // With neither HOME nor a config folder there is no base for even the default, so the call
  // fails.
  EXPECT_FALSE(resolve_download_dir(env_of({})));
}

}  // namespace
}  // namespace hollet::runtime
