/*
 * Checks on real temporary folders how the app's data folder is prepared and how files in it are
 * written, read and cleaned up. The path and clean-up tests hand in a resolver that names the
 * folder, so the user's own data is not involved. Writes are expected to go through a temporary
 * file beside the target, which is why there are tests for leftovers and for reading during a
 * write. The retry tests pass a callback in place of the real pause, to count the pauses or to
 * change the folder between attempts. Failures come back as values carrying the system's error
 * text, not as exceptions.
 */
#include "main/files/app_data_files.h"

#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.h"

namespace hollet::files {
namespace {

using testing::TempDir;

// Keeps only the nine permission bits, so results compare directly with values such as 0700. If
// stat fails, the zeroed struct makes the result 0 and the check on the mode fails too.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(AppDataFilePath, CreatesMissingDirectoryAndParentsPrivately) {
  TempDir temp;
  const auto dir = temp.path() / "share" / "app.norvessa.hollet";
  auto path = app_data_file_path(fixed_app_data_dir(dir), "bridge-pairing-token");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir / "bridge-pairing-token");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  // The parent that had to be created is private as well, not only the last folder.
  EXPECT_EQ(mode_of(temp.path() / "share"), 0700u);
  EXPECT_FALSE(std::filesystem::exists(*path));  // resolving never creates the file
}

TEST(AppDataFilePath, TightensExistingDirectoryAndFileAndKeepsContents) {
  TempDir temp;
  const auto dir = temp.path() / "data";
  // The modes are set with chmod after creation so that the starting point is loose whatever the
  // umask: 0755 must become 0700 and 0644 must become 0600.
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  testing::write_file(dir / "main-window-placement.json", "{}");
  ::chmod((dir / "main-window-placement.json").c_str(), 0644);

  auto path = app_data_file_path(fixed_app_data_dir(dir), "main-window-placement.json");
  ASSERT_TRUE(path);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(*path), 0600u);
  EXPECT_EQ(testing::read_file(*path), "{}");
}

TEST(AppDataFilePath, RecreatesDirectoryRemovedWhileRunning) {
  TempDir temp;
  const auto dir = temp.path() / "data";
  // One resolver serves both calls. The folder has to be checked on every call, since remembering
  // that it once existed would make the second one fail.
  const auto resolver = fixed_app_data_dir(dir);
  ASSERT_TRUE(app_data_file_path(resolver, "a"));
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(app_data_file_path(resolver, "a"));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(AppDataFilePath, PassesResolverAndFilesystemErrorsOn) {
  // The resolver's own text must arrive unchanged, with nothing put in front of it.
  const AppDataDirResolver failing = []() -> std::expected<std::filesystem::path, std::string> {
    return std::unexpected(std::string("no home directory"));
  };
  auto failed = app_data_file_path(failing, "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no home directory");

  TempDir temp;
  testing::write_file(temp.path() / "occupied", "");
  // The parent is a plain file, so creating the folder fails with ENOTDIR.
  auto blocked = app_data_file_path(fixed_app_data_dir(temp.path() / "occupied" / "data"), "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), std::strerror(ENOTDIR));
}

TEST(WriteFileWithRetry, WritesWholeFilePrivatelyAndLeavesNoTemporaryFile) {
  TempDir temp;
  const auto target = temp.path() / "bridge-pending-commands.json";
  // Longer than any of the new contents, so an overwrite that did not shorten the file would leave
  // a visible tail.
  testing::write_file(target, "old contents that are longer than the new ones");
  // The last string holds a zero byte, so its length is given: c, a, f, two bytes for the accented
  // letter, the line break, the zero and x make 8. Without the length it would end at the zero.
  for (const std::string& contents : {std::string("[]"), std::string(), std::string("caf\xC3\xA9\n\0x", 8)}) {
    ASSERT_TRUE(write_file_with_retry(target, contents));
    EXPECT_EQ(testing::read_file(target), contents);
    EXPECT_EQ(mode_of(target), 0600u);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"bridge-pending-commands.json"});
}

TEST(RemoveWriteLeftovers, RemovesOnlyTheWritersTemporaryNamesInTheFolderItself) {
  TempDir temp;
  const auto dir = temp.path() / "data";
  std::filesystem::create_directories(dir / "sub");
  // The names to remove are a dot, the file's name, ".tmp-" and twelve lower-case hex digits. Each
  // entry in kept breaks this pattern in a different way.
  const std::vector<std::string> leftovers{
      ".bridge-pairing-token.tmp-0123456789ab",
      ".bridge-pending-commands.json.tmp-ffffffffffff",
  };
  const std::vector<std::string> kept{
      "bridge-pairing-token",      // the file itself
      "x.tmp-0123456789ab",        // no leading dot
      ".x.tmp-0123456789a",        // suffix too short
      ".x.tmp-0123456789abc",      // suffix too long
      ".x.tmp-0123456789AB",       // not the writer's lower-case hex
      "..tmp-0123456789ab",        // no file name
      ".x.tmp-0123456789ab.json",  // something else ends the name
      ".notes",
  };
  for (const auto& name : leftovers) testing::write_file(dir / name, "partial");
  for (const auto& name : kept) testing::write_file(dir / name, "keep");
  testing::write_file(dir / "sub" / ".y.tmp-0123456789ab", "not ours to touch");
  // A matching name is not enough: folders and links stay too.
  std::filesystem::create_directory(dir / ".z.tmp-0123456789ab");
  // The link leads to a regular file, so a type check that followed links would take it for a
  // leftover.
  std::filesystem::create_symlink(dir / "bridge-pairing-token", dir / ".w.tmp-0123456789ab");

  auto removed = remove_write_leftovers(fixed_app_data_dir(dir));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, leftovers.size());
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(testing::read_file(dir / name), "keep") << name;
  EXPECT_TRUE(std::filesystem::exists(dir / "sub" / ".y.tmp-0123456789ab"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".z.tmp-0123456789ab"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".w.tmp-0123456789ab"));

  // A folder that does not exist has nothing to clean and counts as 0, but a plain file in its
  // place is an error.
  EXPECT_EQ(remove_write_leftovers(fixed_app_data_dir(temp.path() / "missing")), 0u);
  testing::write_file(temp.path() / "occupied", "");
  EXPECT_FALSE(remove_write_leftovers(fixed_app_data_dir(temp.path() / "occupied")));
}

TEST(WriteFileWithRetry, GivesUpAfterTwentyAttemptsWithTheLastErrorText) {
  TempDir temp;
  std::vector<std::chrono::milliseconds> pauses;
  // The callback records each pause instead of sleeping. Twenty attempts have 19 gaps, with no
  // pause after the last; really waiting would take 19 × 250 ms, or 4.75 seconds.
  auto result = write_file_with_retry(temp.path() / "missing-dir" / "f", "x",
                                      [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::strerror(ENOENT));
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(19, std::chrono::milliseconds(250)));
}

TEST(WriteFileWithRetry, SucceedsOnTheThirdAttemptAfterTwoPauses) {
  TempDir temp;
  const auto dir = temp.path() / "late";
  int pauses = 0;
  // The folder appears during the second pause, so attempts one and two fail and the third
  // succeeds. Each attempt must therefore start afresh, and the writer does not create the folder
  // itself.
  auto result = write_file_with_retry(dir / "f", "payload", [&](std::chrono::milliseconds) {
    if (++pauses == 2) std::filesystem::create_directory(dir);
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(testing::read_file(dir / "f"), "payload");
}

TEST(WriteFileWithRetry, ReadersNeverSeeATornFile) {
  TempDir temp;
  const auto target = temp.path() / "bridge-command-receipts.json";
  const std::string small = "[]";
  // The two contents differ greatly in size, so a half-written or half-replaced file would match
  // neither.
  const std::string large = "[" + std::string(256 * 1024, 'x') + "]";
  // Written before the threads start, so the reader finds a file from its first read on.
  ASSERT_TRUE(write_file_with_retry(target, small));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(write_file_with_retry(target, i % 2 == 0 ? large : small));
    done.store(true);
  });
  int reads = 0;
  // The second condition guarantees at least one read even if the writer finishes first.
  while (!done.load() || reads == 0) {
    const auto seen = read_utf8_file(target);
    ASSERT_TRUE(seen) << seen.error().text;
    ASSERT_TRUE(*seen == small || *seen == large) << "torn read of " << seen->size() << " bytes";
    ++reads;
  }
  writer.join();
}

TEST(ReadUtf8File, TellsMissingFromUnreadableAndRefusesInvalidUtf8) {
  TempDir temp;
  auto missing = read_utf8_file(temp.path() / "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found);

  // The literal is split because a hex escape takes in every hex digit after it, so 456 would
  // become part of \xFF. The byte FF cannot occur in UTF-8.
  testing::write_file(temp.path() / "bad",
                      "12\xFF"
                      "456");
  auto bad = read_utf8_file(temp.path() / "bad");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().not_found);
  EXPECT_FALSE(bad.error().text.empty());

  // A folder exists but can't be read as a file, so it must not be reported as missing.
  auto directory = read_utf8_file(temp.path());
  ASSERT_FALSE(directory);
  EXPECT_FALSE(directory.error().not_found);

  testing::write_file(temp.path() / "good", "\xE2\x82\xAC 123456\n");
  EXPECT_EQ(read_utf8_file(temp.path() / "good").value(), "\xE2\x82\xAC 123456\n");
}

}  // namespace
}  // namespace hollet::files
