// The single-instance guard with a real lock file and socket: the first start holds the
// guard, a later one hands over its arguments and working directory and is told to end;
// a guard released (or crashed) lets the next start run. Also the whole path through
// run_app: a second application ends with 0 before any window and the first one's
// callback runs on its UI thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <condition_variable>
#include <fstream>

#include "../support/temp_dir.h"
#include "runtime/headless/headless_app.h"
#include "runtime/paths.h"
#include "runtime/single_instance.h"

namespace hollet::runtime {
namespace {

using hollet::testing::TempDir;

// Runs two instances inside one process, first through acquire_instance and then through two
// headless apps sharing one runtime folder. A first start yields an InstanceGuard; while it lives,
// a later start on that folder yields HandedOver and its arguments reach the callback. Callbacks
// store what they get under a mutex and signal a condition variable, so the test thread waits for
// delivery before it compares. The last test checks only how the runtime folder is resolved.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<HandOver> items;
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping, so an item that arrived earlier counts at once;
    // after ten seconds without enough items the result is false and the test fails instead of
    // hanging.
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return items.size() >= count; });
  }
};

TEST(SingleInstance, SecondStartHandsOverAndTheNextRunsAfterRelease) {
  TempDir temp;
  auto folder = temp.path() / "app.example.test";
  std::filesystem::create_directory(folder, temp.path());
  ::chmod(folder.c_str(), 0700);

  auto first = acquire_instance(folder, {{"hollet"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*first));
  auto inbox = std::make_shared<Inbox>();
  // The callback shares ownership of the inbox, so the inbox lives as long as whatever holds the
  // callback.
  std::get<std::unique_ptr<InstanceGuard>>(*first)->listen([inbox](HandOver hand_over) {
    std::lock_guard lock(inbox->mutex);
    inbox->items.push_back(std::move(hand_over));
    inbox->arrived.notify_all();
  });

  // An option, a non-ASCII letter and a folder name with a space show that the values arrive
  // unsplit and unaltered.
  auto second = acquire_instance(folder, {{"hollet", "--flag", "ü"}, "/work dir"});
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  ASSERT_TRUE(inbox->wait_for(1));
  {
    std::lock_guard lock(inbox->mutex);
    EXPECT_EQ(inbox->items[0].args, (std::vector<std::string>{"hollet", "--flag", "ü"}));
    EXPECT_EQ(inbox->items[0].cwd, "/work dir");
  }

  struct stat info {};
  ASSERT_EQ(::stat((folder / "instance.sock").c_str(), &info), 0);
  // The mask keeps the group and other bits: mode 0600 gives 0, while 0644 would give 0044 and
  // fail.
  EXPECT_EQ(info.st_mode & 0077, 0u);

  first = std::unexpected(std::string("released"));  // drops the guard
  auto third = acquire_instance(folder, {{"hollet"}, "/"});
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*third));
}

TEST(SingleInstance, SecondApplicationEndsBeforeAnyWindow) {
  TempDir temp;
  ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);

  WindowConfig main;
  main.label = "main";
  // Declared before the first app, so they are destroyed after it; its callback holds references
  // to them.
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::pair<bool, std::string>> received;  // on UI thread, cwd

  AppBuilder first_builder;
  first_builder.single_instance([&](App& app, std::vector<std::string>, std::string cwd) {
    std::lock_guard lock(mutex);
    received.emplace(app.on_main_thread(), cwd);
    arrived.notify_all();
  });
  headless::HeadlessApp first(std::move(first_builder), headless::test_context({main}));
  ASSERT_TRUE(first.started());
  auto runtime_dir = temp.path() / "app.example.test";
  struct stat info {};
  ASSERT_EQ(::stat(runtime_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::atomic<bool> second_setup{false};
  AppBuilder second_builder;
  second_builder.single_instance([](App&, std::vector<std::string>, std::string) {});
  second_builder.setup([&](App&) -> std::expected<void, std::string> {
    second_setup = true;
    return {};
  });
  headless::HeadlessApp second(std::move(second_builder), headless::test_context({main}));
  auto result = second.result();
  // The outer level says that the run has ended, the inner one that it ended without an error; the
  // value inside is the exit code.
  ASSERT_TRUE(result && result->has_value());
  EXPECT_EQ(**result, 0);
  EXPECT_FALSE(second_setup);
  EXPECT_TRUE(second.windows().empty());

  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.has_value(); }));
  EXPECT_TRUE(received->first);
  // Both apps live in this process, so the directory handed over is the test's own.
  EXPECT_EQ(received->second, std::filesystem::current_path().string());
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, RuntimeFolderOfAnotherKindIsRefused) {
  TempDir temp;
  std::filesystem::create_directories(temp.path() / "x");
  // The temporary stream closes at the end of this statement, so a plain file already occupies the
  // folder's name when it is resolved.
  std::ofstream(temp.path() / "x" / "app.example.test") << "not a folder";
  auto env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_RUNTIME_DIR") return (temp.path() / "x").string();
    return std::nullopt;
  };
  EXPECT_FALSE(resolve_runtime_dir("app.example.test", env));
}

}  // namespace
}  // namespace hollet::runtime
