// Start at login on a temporary XDG_CONFIG_HOME: the entry file, the legacy entry and the
// quoting of the program's path.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../support/temp_dir.h"
#include "main/shell/autostart.h"

namespace hollet::autostart {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Gives each test an empty config folder of its own. XDG_CONFIG_HOME has to be set before
// current_place is called, because the autostart folder is worked out from it. The variable
// belongs to the whole process and is not put back, so a test that depends on it must set it
// itself.
struct Fixture {
  TempDir config;
  AutostartPlace place;
  explicit Fixture(std::filesystem::path executable = "/opt/zorvel hollet/bin/zorvel-hollet") {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    auto current = current_place("Zorvel Hollet");
    EXPECT_TRUE(current.has_value());
    // Only the folder is kept from current_place. The executable is replaced by a fixed path with
    // a space in it, so the expected Exec lines don't depend on where the test program lives and
    // quoting is exercised throughout.
    place = {current->folder, std::move(executable), "Zorvel Hollet"};
  }
  std::filesystem::path entry() const { return place.folder / kEntryFile; }
  std::filesystem::path legacy() const { return place.folder / kLegacyEntryFile; }
  // exec goes into the file as it stands, so callers pass the quotes themselves. The folder is
  // created here because a legacy entry may be written before set_startup_enabled has run.
  void write_legacy(const std::string& exec) {
    std::filesystem::create_directories(place.folder);
    write_file(legacy(), "[Desktop Entry]\nType=Application\nName=Norvessa Tavrin\nExec=" + exec + "\n");
  }
};

// value() throws when the status could not be read, so an error fails the test instead of passing
// for "off".
bool enabled(const AutostartPlace& place) { return startup_status(place).value().enabled; }

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
  Fixture f;
  EXPECT_EQ(f.place.folder, f.config.path() / "autostart");
  EXPECT_EQ(serialize_startup_status(startup_status(f.place).value()).dump(),
            R"({"enabled":false,"locked":false,"source":"registry"})");
  ASSERT_TRUE(set_startup_enabled(f.place, true).value().enabled);
  EXPECT_EQ(read_file(f.entry()),
            "[Desktop Entry]\nType=Application\nName=Zorvel Hollet\nExec=\"/opt/zorvel hollet/bin/zorvel-hollet\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_FALSE(set_startup_enabled(f.place, false).value().enabled);
  EXPECT_FALSE(std::filesystem::exists(f.entry()));
  EXPECT_FALSE(set_startup_enabled(f.place, false).value().enabled) << "disabling twice is no error";
}

TEST(Autostart, TheLegacyEntryIsAFallbackAndGoesOnEveryChange) {
  Fixture f;
  f.write_legacy("\"/opt/zorvel hollet/bin/zorvel-hollet\"");
  EXPECT_TRUE(enabled(f.place));
  // Enabling has to write the new entry and also delete the legacy one.
  ASSERT_TRUE(set_startup_enabled(f.place, true).value().enabled);
  EXPECT_FALSE(std::filesystem::exists(f.legacy()));
  EXPECT_TRUE(std::filesystem::exists(f.entry()));

  // Now both files exist. If disabling removed only our own entry, the status would fall back to
  // this one and still read as on.
  f.write_legacy("\"/opt/zorvel hollet/bin/zorvel-hollet\"");
  EXPECT_FALSE(set_startup_enabled(f.place, false).value().enabled);
  EXPECT_FALSE(std::filesystem::exists(f.legacy()));
}

TEST(Autostart, OurEntryWinsOverTheLegacyOneAndOnlyTheExactPathCounts) {
  Fixture f;
  f.write_legacy("\"/opt/zorvel hollet/bin/zorvel-hollet\"");
  // An unquoted path, another program and an extra argument each read as off. The legacy entry
  // beside them would read as on, so this also shows that the fallback is used only while our own
  // entry is absent.
  for (const char* exec : {"/opt/zorvel hollet/bin/zorvel-hollet", "\"/usr/bin/zorvel-hollet\"",
                           "\"/opt/zorvel hollet/bin/zorvel-hollet\" --hidden"}) {
    write_file(f.entry(), std::string("[Desktop Entry]\nExec=") + exec + "\n");
    EXPECT_FALSE(enabled(f.place)) << exec;
  }
  write_file(f.entry(), "[Desktop Entry]\nExec=\"/opt/zorvel hollet/bin/zorvel-hollet\"\nHidden=true\n");
  EXPECT_FALSE(enabled(f.place)) << "a hidden entry does not start";
  ASSERT_TRUE(set_startup_enabled(f.place, true).value().enabled) << "enabling rewrites it";
}

// The desktop's own settings switch an entry off without removing it; the session then does
// not start it, and neither the portable nor the sandboxed status may read it as on.
TEST(Autostart, AnEntrySwitchedOffByTheDesktopReadsAsOff) {
  // The keys are appended to a complete [Desktop Entry] group, so a case may also open a second
  // group. A single key that says off is enough: GNOME true with MATE false reads as off. Spaces
  // around the equals sign make no difference.
  const struct {
    const char* keys;
    bool enabled;
  } cases[] = {
      {"", true},
      {"Hidden=true\n", false},
      {"Hidden = true\n", false},
      {"Hidden=false\n", true},
      {"X-GNOME-Autostart-enabled=false\n", false},
      {"X-GNOME-Autostart-enabled = false\n", false},
      {"X-GNOME-Autostart-enabled=true\n", true},
      {"X-MATE-Autostart-enabled=false\n", false},
      {"X-MATE-Autostart-enabled=true\n", true},
      {"X-GNOME-Autostart-enabled=true\nX-MATE-Autostart-enabled=false\n", false},
      // Only the entry's own group counts.
      {"[Desktop Action x]\nX-GNOME-Autostart-enabled=false\nHidden=true\n", true},
  };
  Fixture f;
  std::filesystem::create_directories(f.place.folder);
  // The sandboxed status looks for a file named after the application id, here
  // app.norvessa.hollet.desktop. Using the same folder and the same text for both lets each case
  // check that the two readers agree.
  const PackagePlace package{"app.norvessa.hollet", f.place.folder, f.place.executable, "Zorvel Hollet"};
  for (const auto& c : cases) {
    const std::string text =
        std::string("[Desktop Entry]\nType=Application\nExec=\"/opt/zorvel hollet/bin/zorvel-hollet\"\n") + c.keys;
    write_file(f.entry(), text);
    EXPECT_EQ(enabled(f.place), c.enabled) << c.keys;
    write_file(f.place.folder / "app.norvessa.hollet.desktop", text);
    EXPECT_EQ(package_startup_status(package).enabled, c.enabled) << "sandboxed: " << c.keys;
  }
  // The Exec line already matches here, so enabling must rewrite the entry and not stop because
  // the path is right.
  write_file(f.entry(),
             "[Desktop Entry]\nExec=\"/opt/zorvel hollet/bin/zorvel-hollet\"\nX-GNOME-Autostart-enabled=false\n");
  ASSERT_TRUE(set_startup_enabled(f.place, true).value().enabled) << "enabling switches it on again";
}

TEST(Autostart, PathsAreQuotedByTheDesktopEntryRules) {
  // Two layers of escaping add up. Quoting puts a backslash before a double quote, backtick,
  // dollar sign or backslash, and the string rules of the file then double every backslash. So $
  // becomes \$ and then \\$, while one backslash becomes two and then four. A percent sign is
  // doubled because it would otherwise start a field code.
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/app", R"("/opt/app")"},
      {"/home/a b/app", R"("/home/a b/app")"},
      {R"(/home/say "hi"/app)", R"("/home/say \\"hi\\"/app")"},
      {"/home/$HOME`x`/app", R"("/home/\\$HOME\\`x\\`/app")"},
      {R"(/home/back\slash/app)", R"("/home/back\\\\slash/app")"},
      {"/home/100%/app", R"("/home/100%%/app")"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_value(c.path).value(), c.exec) << c.path;
  // A line break would end the Exec line early, so such a path gives no value at all.
  EXPECT_FALSE(exec_value("/home/new\nline/app").has_value());

  // The same rules checked through the written file. The apostrophe needs no escape inside double
  // quotes and stays as it is.
  Fixture f(R"(/tmp/it's "quoted" $here/app)");
  ASSERT_TRUE(set_startup_enabled(f.place, true).value().enabled);
  EXPECT_NE(read_file(f.entry()).find(R"(Exec="/tmp/it's \\"quoted\\" \\$here/app")"), std::string::npos);
}

TEST(Autostart, AFolderThatCannotBeWrittenIsAnError) {
  Fixture f;
  // A plain file in the folder's place makes the write fail whatever the user's permissions, so
  // the test also holds for root.
  write_file(f.config.path() / "autostart", "a file where the folder belongs");
  const auto result = set_startup_enabled(f.place, true);
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  // Reading the status in the same situation is not an error: enabled would throw if it were.
  EXPECT_FALSE(enabled(f.place));
}

TEST(Autostart, TheFolderFollowsXdgConfigHomeOrHome) {
  // Fixture is not used, since it would set an absolute XDG_CONFIG_HOME. A relative value must be
  // ignored just like an unset one, and both lead to .config under HOME.
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(current_place("Zorvel Hollet").value().folder, home.path() / ".config" / "autostart");
  ::unsetenv("XDG_CONFIG_HOME");
  const auto place = current_place("Zorvel Hollet").value();
  EXPECT_EQ(place.folder, home.path() / ".config" / "autostart");
  EXPECT_TRUE(place.executable.is_absolute());
}

}  // namespace
}  // namespace hollet::autostart
