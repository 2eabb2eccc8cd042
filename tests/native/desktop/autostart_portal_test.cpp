// Start at login inside a Flatpak sandbox: the two commands called as the pages call them,
// against a fake desktop portal (fake_background_portal.py) on a private session bus, run
// by autostart_portal_test.sh.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "../host/host_fixture.h"
#include "main/shell/autostart.h"
#include "main/windows/window_labels.h"

// POSIX leaves this declaration to the program. It is handed to the fake portal so that the child
// inherits the test's environment, including the session bus it must join.
extern char** environ;

namespace hollet {
namespace {

using runtime::headless::HeadlessApp;
using runtime::headless::PageReply;
using testing::read_file;
using testing::write_file;

constexpr const char* kAppId = "app.norvessa.hollet";
constexpr auto kReadyDeadline = std::chrono::seconds(10);

// Null when the test is not started by its script, which is how SetUp decides to skip.
const char* fake_portal_script() { return std::getenv("HOLLET_FAKE_PORTAL"); }

// The fake portal as a child process, owning the portal's name until the object goes.
class FakePortal {
 public:
  // Starts the script with its standard output on a pipe and returns once it has reported itself
  // ready or failed to. Callers must check ready(), because a failure here throws nothing.
  FakePortal(const std::filesystem::path& answer_file, const std::filesystem::path& log_file) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child has no use for the read end; its write end now lives on as standard output.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = fake_portal_script();
    const std::string answer = answer_file.string();
    const std::string log = log_file.string();
    // Run by its own first line: Debian's interpreter, which has GObject introspection.
    char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>(answer.c_str()),
                    const_cast<char*>(log.c_str()), nullptr};
    // The id is reset on failure so that the destructor has no process to signal.
    if (::posix_spawn(&pid_, script.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's own write end is closed by now. If the child dies early, the pipe therefore
    // ends and the read fails at once, instead of waiting out the ten seconds.
    ready_ = pid_ > 0 && read_ready_line(out[0]);
    ::close(out[0]);
  }
  // A copy would signal and wait for the same process twice.
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;
  ~FakePortal() {
    // This guard matters: kill with -1 would signal every process the user may signal. Waiting
    // after the signal also ensures the child is gone, and its bus name with it, before another
    // portal starts.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  static bool read_ready_line(int fd) {
    // Fixed once before the loop, so the ten seconds cover the whole line and do not start again
    // with each byte.
    const auto deadline = std::chrono::steady_clock::now() + kReadyDeadline;
    std::string line;
    while (!line.ends_with('\n')) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{fd, POLLIN, 0};
      // The remaining time is tested before poll is called, because a negative timeout would make
      // poll wait forever.
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
      char c = 0;
      if (::read(fd, &c, 1) != 1) return false;
      line += c;
    }
    return line == "ready\n";
  }

  pid_t pid_ = -1;
  bool ready_ = false;
};

class PortalStartupTest : public ::testing::Test {
 protected:
  // The environment is set before the app is built. When the test is skipped here the body does
  // not run but TearDown still does, with app_ empty.
  void SetUp() override {
    if (!fake_portal_script()) GTEST_SKIP() << "runs under autostart_portal_test.sh";
    ::setenv("FLATPAK_ID", kAppId, 1);
    ::setenv("HOST_XDG_CONFIG_HOME", host_config().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "sandbox-config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    // Short enough that a lost answer fails fast, long enough for a loaded machine.
    ::setenv(autostart::kPortalTimeoutVariable, "5000", 1);
    app_ = std::make_unique<HeadlessApp>(testing::registry_builder(states_),
                                         runtime::headless::test_context({testing::window_config("main")}));
    ASSERT_TRUE(app_->started());
  }
  void TearDown() override {
    // The app goes first, while the variables it was built under still hold.
    app_.reset();
    ::unsetenv("FLATPAK_ID");
    ::unsetenv("HOST_XDG_CONFIG_HOME");
  }

  std::filesystem::path host_config() const { return dir_.path() / "host-config"; }
  // The portal's entry in a host configuration folder.
  std::filesystem::path entry(const std::filesystem::path& config) const {
    return config / "autostart" / (std::string(kAppId) + ".desktop");
  }
  std::filesystem::path entry() const { return entry(host_config()); }
  std::filesystem::path log_file() const { return dir_.path() / "portal.log"; }
  // An empty folder stands for the usual host folder. Extra lines are appended at the end and so
  // belong to the [Desktop Entry] group.
  void write_entry(const std::string& extra = "", const std::filesystem::path& config = {}) {
    const auto file = entry(config.empty() ? host_config() : config);
    std::filesystem::create_directories(file.parent_path());
    write_file(file, "[Desktop Entry]\nType=Application\nExec=flatpak run app.norvessa.hollet\n" + extra);
  }
  // Starts the fake portal, answering as `answer` says.
  std::unique_ptr<FakePortal> start_portal(const std::string& answer) {
    // The answer is written before the process starts, so the fake finds it whenever it looks.
    write_file(dir_.path() / "answer", answer);
    auto portal = std::make_unique<FakePortal>(dir_.path() / "answer", log_file());
    // A function that returns a value cannot use the ASSERT macros, so a failure is recorded and
    // the test goes on.
    EXPECT_TRUE(portal->ready()) << "the fake portal did not take its name";
    return portal;
  }
  // Reads the log as one JSON document per line. If there is no log yet the list is empty, which
  // lets a test call this repeatedly while it waits.
  std::vector<Json> requests() const {
    std::vector<Json> lines;
    std::ifstream in(log_file());
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }
  PageReply call(const std::string& command, Json args = Json::object()) {
    return app_->call("main", command, std::move(args));
  }
  PageReply enable(bool enabled) { return call("set_startup_enabled", {{"enabled", enabled}}); }

  testing::TempDir dir_;
  testing::HostStates states_;
  std::unique_ptr<HeadlessApp> app_;
};

// Replies are compared as whole texts, so a new field or another field order fails the tests as
// well.
constexpr const char* kOff = R"({"enabled":false,"locked":false,"source":"package"})";
constexpr const char* kOn = R"({"enabled":true,"locked":false,"source":"package"})";

TEST_F(PortalStartupTest, StatusReadsTheHostEntryWithoutThePortal) {
  EXPECT_EQ(call("startup_status").text, kOff);
  write_entry();
  EXPECT_EQ(call("startup_status").text, kOn);
  write_entry("Hidden=true\n");
  EXPECT_EQ(call("startup_status").text, kOff) << "a hidden entry does not start";

  // Without $HOST_XDG_CONFIG_HOME the host's folder is $HOME/.config, which Flatpak keeps.
  ::unsetenv("HOST_XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // Copied into a string because the pointer from getenv may become invalid once HOME is set
  // again.
  const std::string saved_home = home ? home : "";
  ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
  EXPECT_EQ(call("startup_status").text, kOff);
  write_entry("", dir_.path() / "home" / ".config");
  EXPECT_EQ(call("startup_status").text, kOn);
  ::setenv("HOME", saved_home.c_str(), 1);

  // An empty FLATPAK_ID is no package: the entry of our own decides.
  ::setenv("FLATPAK_ID", "", 1);
  // The source changes along with the state: "registry" shows that the sandbox path was not taken.
  EXPECT_EQ(call("startup_status").text, R"({"enabled":false,"locked":false,"source":"registry"})");
}

TEST_F(PortalStartupTest, AGrantedRequestWritesTheHostEntryAndDisablingRemovesIt) {
  // Held in a local so the portal stays on the bus for the whole test; a discarded result would
  // stop it at once.
  const auto portal = start_portal("grant");
  EXPECT_EQ(enable(true).text, kOn);
  EXPECT_TRUE(std::filesystem::exists(entry()));
  EXPECT_EQ(call("startup_status").text, kOn);
  EXPECT_EQ(enable(false).text, kOff);
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(call("startup_status").text, kOff);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sandbox-config")) << "the portable entry is not touched";

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  // The portal must be told to start the running program by its resolved path, which here is the
  // test executable itself.
  const Json commandline = Json::array({std::filesystem::read_symlink("/proc/self/exe").string()});
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // The first request enables and the second disables, so the flag is true at index 0 alone.
    EXPECT_EQ(sent[i]["autostart"], i == 0);
    EXPECT_EQ(sent[i]["commandline"], commandline);
    EXPECT_EQ(sent[i]["reason"], "Launch Test when you sign in.");
    EXPECT_EQ(sent[i]["parent_window"], "");
  }
}

TEST_F(PortalStartupTest, AGrantCountsEvenWhenTheSandboxCannotSeeTheHostFolder) {
  // The order matters: the child took its copy of the environment when it started, so this change
  // reaches the app but not the portal.
  const auto portal = start_portal("grant");
  ::setenv("HOST_XDG_CONFIG_HOME", (dir_.path() / "invisible").c_str(), 1);
  // The reply rests on the portal's grant, while the status below reads the folder the app can
  // see. That is why the two disagree here.
  EXPECT_EQ(enable(true).text, kOn);
  EXPECT_EQ(call("startup_status").text, kOff);
  EXPECT_TRUE(std::filesystem::exists(entry())) << "the portal wrote where the sandbox does not look";
}

TEST_F(PortalStartupTest, EnablingThatThePortalDoesNotGrantFailsAndDisablingRepliesTheState) {
  for (const char* answer : {"refuse", "cancel"}) {
    SCOPED_TRACE(answer);
    // Made anew for each answer and stopped at the end of the pass, so the bus name is free for
    // the next one.
    const auto portal = start_portal(answer);
    const PageReply refused = enable(true);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, autostart::kPackageRefusal);
    EXPECT_FALSE(std::filesystem::exists(entry()));

    // The entry stays: the state read afterwards is the reply, not an error.
    write_entry();
    // Disabling reports what is on disk afterwards: still on while the entry exists, and off once
    // the test has removed it.
    EXPECT_EQ(enable(false).text, kOn);
    std::filesystem::remove(entry());
    EXPECT_EQ(enable(false).text, kOff);
  }
}

TEST_F(PortalStartupTest, WithoutAPortalChangesFailWithTheBusError) {
  write_entry();
  for (const bool enabled : {true, false}) {
    // Unlike a refusal, a bus failure is an error in both directions, and the entry written above
    // must survive it.
    const PageReply failed = enable(enabled);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(testing::contains(failed.value.get<std::string>(), "org.freedesktop.portal.Desktop")) << failed.text;
  }
  EXPECT_TRUE(std::filesystem::exists(entry()));
  EXPECT_EQ(call("startup_status").text, kOn);
}

TEST_F(PortalStartupTest, APortalThatNeverAnswersTimesOutAndItsRequestIsClosed) {
  ::setenv(autostart::kPortalTimeoutVariable, "200", 1);
  const auto portal = start_portal("silent");
  const PageReply failed = enable(true);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "The desktop portal did not answer in time.");

  // The request is dropped, so the portal's dialog does not outlive the command.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<Json> lines = requests();
  // The log is written by another process, so the second line may arrive after the command has
  // failed. The loop polls every 10 ms and gives up after ten seconds, leaving the size check
  // below to report it.
  while (lines.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = requests();
  }
  ASSERT_EQ(lines.size(), 2u);
  // The closed request must be the very one that was opened, so the handles are compared and not
  // just the number of lines.
  EXPECT_EQ(lines[1]["closed"], lines[0]["handle"]);
}

}  // namespace
}  // namespace hollet
