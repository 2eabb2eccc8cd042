// Backup export's native writer: its checks, its free-name choice on real folders, and the
// command as the page calls it, with HOME and XDG_CONFIG_HOME pointed at a temporary folder.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "host_fixture.h"
#include "main/shell/backup_writer.h"

namespace hollet {
namespace {

namespace fs = std::filesystem;
using runtime::headless::HeadlessApp;
using testing::read_file;

// The shortest contents the tests use as valid; the refused cases mostly change one part of it.
constexpr const char* kGood = R"({"product":"Zorvel Hollet","formatVersion":1,"data":{}})";
constexpr const char* kName = "Zorvel-Hollet-backup-2026-12-17.json";

TEST(BackupWriter, ContentsChecks) {
  const std::string exactly_limit = [] {
    std::string text = R"({"product":"Zorvel Hollet","formatVersion":1,"data":{},"pad":")";
    // Fills the file up to the limit, leaving 2 bytes for the closing quote and brace added on
    // return.
    text += std::string(kMaxBackupBytes - text.size() - 2, 'x');
    return text + "\"}";
  }();
  ASSERT_EQ(exactly_limit.size(), kMaxBackupBytes);
  struct Case {
    std::string contents;
    bool valid;
  };
  // The version must be written as the integer 1: 1.0 and 1e0 are refused although they have the
  // same value. Two product names are accepted, with upper and lower case significant. One space
  // after the text of exactly the allowed size is still valid JSON but goes over the limit. A byte
  // order mark in front is refused too.
  const Case cases[] = {
      {kGood, true},
      {"{\n  \"product\": \"Norvessa Tavrin\",\n  \"formatVersion\": 1,\n  \"data\": {\"k\": {}}\n}\n", true},
      {exactly_limit, true},
      {exactly_limit + " ", false},
      {R"({"product":"Zorvel Hollet","formatVersion":1.0,"data":{}})", false},
      {R"({"product":"Zorvel Hollet","formatVersion":1e0,"data":{}})", false},
      {R"({"product":"Zorvel Hollet","formatVersion":"1","data":{}})", false},
      {R"({"product":"Zorvel Hollet","formatVersion":2,"data":{}})", false},
      {R"({"product":"zorvel hollet","formatVersion":1,"data":{}})", false},
      {R"({"formatVersion":1,"data":{}})", false},
      {R"({"product":"Zorvel Hollet","formatVersion":1,"data":[]})", false},
      {R"({"product":"Zorvel Hollet","formatVersion":1})", false},
      {R"([{"product":"Zorvel Hollet","formatVersion":1,"data":{}}])", false},
      {"\xEF\xBB\xBF" + std::string(kGood), false},
      {"not json", false},
      {"", false},
  };
  // Only the start is printed, since the cases at the size limit would flood the output.
  for (const Case& c : cases) EXPECT_EQ(valid_backup_contents(c.contents), c.valid) << c.contents.substr(0, 80);
}

TEST(BackupWriter, NameChecks) {
  // The prefix has 21 characters and the extension 5, which leaves 54 letters for a name of
  // exactly 80.
  const std::string longest = "Zorvel-Hollet-backup-" + std::string(80 - 21 - 5, 'a') + ".json";
  ASSERT_EQ(longest.size(), 80u);
  struct Case {
    std::string name;
    bool valid;
  };
  // Slashes and backslashes are refused, so a name sent by the page cannot lead out of the chosen
  // folder. Spaces and letters outside ASCII are refused as well, and the extension must be in
  // lower case.
  const Case cases[] = {
      {kName, true},
      {"Norvessa-Tavrin-backup-2026-12-17.json", true},
      {"Zorvel-Hollet-backup-x_y.json.json", true},
      {longest, true},
      {"a" + longest, false},
      {"Zorvel-Hollet-backup-2026 12 17.json", false},
      {"Zorvel-Hollet-backup-../x.json", false},
      {"Zorvel-Hollet-backup-a\\b.json", false},
      {"Zorvel-Hollet-backup-2026-12-17.JSON", false},
      {"Zorvel-Hollet-backup-é.json", false},
      {"zorvel-hollet-backup-2026-12-17.json", false},
      {"backup.json", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_backup_name(c.name), c.valid) << c.name;
}

TEST(BackupWriter, CandidatesDropEveryTrailingExtension) {
  // The first candidate is the name as given. For the others both .json endings are dropped, a
  // number is added and one ending is put back. Numbering starts at 2, so index 1 holds -2 and
  // index 99 holds -100.
  const auto names = backup_candidate_names("Zorvel-Hollet-backup-a.json.json");
  ASSERT_EQ(names.size(), 100u);
  EXPECT_EQ(names[0], "Zorvel-Hollet-backup-a.json.json");
  EXPECT_EQ(names[1], "Zorvel-Hollet-backup-a-2.json");
  EXPECT_EQ(names[99], "Zorvel-Hollet-backup-a-100.json");
}

TEST(BackupWriter, NeverReplacesAFileAndGivesUpAfterAHundred) {
  testing::TempDir dir;
  std::ofstream(dir.path() / kName) << "older";
  // The plain name is already taken, so these 99 saves use up -2 to -100. The save after the loop
  // then finds all hundred candidates taken.
  for (int n = 2; n <= 100; ++n) {
    auto saved = write_backup(dir.path(), kGood, kName);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(fs::path(*saved), dir.path() / ("Zorvel-Hollet-backup-2026-12-17-" + std::to_string(n) + ".json"));
  }
  EXPECT_EQ(read_file(dir.path() / kName), "older");
  EXPECT_EQ(read_file(dir.path() / "Zorvel-Hollet-backup-2026-12-17-57.json"), kGood);
  auto refused = write_backup(dir.path(), kGood, kName);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kBackupNamesTakenError);
}

TEST(BackupWriter, AFailedWriteLeavesNoFileBehind) {
  testing::TempDir dir;
  // A file-size limit makes the write fail part-way, even for root.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Going over the limit raises SIGXFSZ, which would end the test process by default. When it is
  // ignored, the write returns EFBIG instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Only the soft limit is lowered, so the process may raise it again afterwards. Ten bytes are
  // fewer than kGood needs.
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto refused = write_backup(dir.path(), kGood, kName);
  ::setrlimit(RLIMIT_FSIZE, &before);
  // Limit and handler are restored before the result is checked, because a failed ASSERT returns
  // at once and would leave them changed for later tests.
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::strerror(EFBIG));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Runs the command through the app with HOME and the XDG folders in a temporary place. They are
// set before the app is built, so a save cannot land in the real user's downloads.
class SaveBackupCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    app_ = std::make_unique<HeadlessApp>(testing::registry_builder(states_),
                                         runtime::headless::test_context(testing::three_windows()));
    ASSERT_TRUE(app_->started());
  }
  runtime::headless::PageReply save(const std::string& contents, const std::string& name) {
    return app_->call("main", "save_backup", {{"contents", contents}, {"suggestedName", name}});
  }

  testing::TempDir home_;
  testing::HostStates states_;
  std::unique_ptr<HeadlessApp> app_;
};

TEST_F(SaveBackupCommand, WritesIntoTheUserDownloadsFolder) {
  fs::create_directories(home_.path() / "config");
  // Written after the app has started, so the folder must be looked up when saving and not
  // remembered from the start. $HOME in the value has to be expanded, and Fetched does not exist
  // yet.
  std::ofstream(home_.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  auto first = save(kGood, kName);
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value, (home_.path() / "Fetched" / kName).string());
  EXPECT_EQ(read_file(home_.path() / "Fetched" / kName), kGood);
  // The same name again must give a numbered file, and the reply carries the path really used so
  // the page can show it.
  auto second = save(kGood, kName);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.value, (home_.path() / "Fetched" / "Zorvel-Hollet-backup-2026-12-17-2.json").string());
}

TEST_F(SaveBackupCommand, RefusesBeforeWritingAnything) {
  struct Case {
    std::string contents, name, error;
  };
  const Case cases[] = {
      {"{}", kName, std::string(kInvalidBackupError)},
      {kGood, "Zorvel-Hollet-backup-a b.json", std::string(kInvalidBackupNameError)},
      // Contents are checked before the name.
      {"[]", "bad", std::string(kInvalidBackupError)},
  };
  for (const Case& c : cases) {
    auto reply = save(c.contents, c.name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.error) << c.name;
  }
  // Not even the folder was created, so both checks come before any change on disk.
  EXPECT_FALSE(fs::exists(home_.path() / "Downloads"));
}

TEST_F(SaveBackupCommand, MakesAMissingDownloadsFolder) {
  // With no user-dirs.dirs in the config folder, the command falls back to Downloads under HOME
  // and creates it.
  auto reply = save(kGood, kName);
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_TRUE(fs::exists(home_.path() / "Downloads" / kName));
}

}  // namespace
}  // namespace hollet
