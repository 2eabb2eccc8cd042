// Reminder notifications on a real session bus, run by notifications_test.sh: with no
// notification server (HOLLET_NOTIFICATION_SERVER=none) and with dunst (=dunst).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "../host/host_fixture.h"
#include "base/markup.h"
#include "main/windows/window_labels.h"
#include "runtime/notifications.h"

namespace hollet {
namespace {

using runtime::headless::HeadlessApp;

// An unset variable and an empty one both give an empty string, which SetUp takes as the sign to
// skip.
std::string server_kind() {
  const char* kind = std::getenv("HOLLET_NOTIFICATION_SERVER");
  return kind ? kind : "";
}

// Collects only what the command prints to standard output. If it can't be started the result is
// empty, so a later search in the text fails and the test with it.
std::string run(const char* command) {
  std::string output;
  std::array<char, 4096> buffer{};
  FILE* pipe = ::popen(command, "r");
  if (!pipe) return output;
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  ::pclose(pipe);
  return output;
}

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so app_ is not used while it is
    // still null.
    if (server_kind().empty()) GTEST_SKIP() << "runs under notifications_test.sh";
    app_ = std::make_unique<HeadlessApp>(testing::registry_builder(states_),
                                         runtime::headless::test_context({testing::window_config("main")}));
    ASSERT_TRUE(app_->started());
  }
  testing::HostStates states_;
  // Declared after states_ and therefore destroyed first, while the states handed to its registry
  // still exist.
  std::unique_ptr<HeadlessApp> app_;
};

TEST_F(NotificationsTest, ReminderReachesTheServerOrFallsBackToThePage) {
  const auto status = app_->call("main", "reset_notification_status");
  const auto shown =
      app_->call("main", "show_reset_notification",
                 {{"title", "Daily reset soon"}, {"body", "2 incomplete tasks on <Korea> & co. Reset in 3 min."}});
  // Without a server the command still succeeds and tells the page to show the reminder itself.
  if (server_kind() == "none") {
    EXPECT_EQ(status.text, R"({"mode":"in-app","reason":"unavailable"})");
    EXPECT_EQ(shown.text, R"({"mode":"in-app","reason":"unavailable"})");
    return;
  }
  EXPECT_EQ(status.text, R"({"mode":"system","reason":""})");
  EXPECT_EQ(shown.text, R"({"mode":"system","reason":""})");
  // dunst lists a notification in its history once it has been closed, so closing must come before
  // the query.
  run("dunstctl close-all");
  const std::string history = run("dunstctl history");
  EXPECT_NE(history.find("\"Daily reset soon\""), std::string::npos) << history;
  // The server keeps the body as sent: markup characters escaped.
  EXPECT_NE(history.find("\"2 incomplete tasks on &lt;Korea&gt; &amp; co. Reset in 3 min.\""), std::string::npos)
      << history;
}

TEST(NotificationMarkup, OnlyTheThreeMarkupCharactersAreEscaped) {
  // Text that already looks escaped is escaped again: &amp; becomes &amp;amp;, so callers must
  // pass raw text.
  EXPECT_EQ(base::escape_markup("a & b < c > d \"e\" 'f' &amp;"), "a &amp; b &lt; c &gt; d \"e\" 'f' &amp;amp;");
}

}  // namespace
}  // namespace hollet
