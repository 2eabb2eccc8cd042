// Resolution of capabilities and the check: sets expand through nested sets, unknown
// names are refused, label patterns are globs, denials win, and remote pages get nothing.
#include <gtest/gtest.h>

#include <set>

#include "runtime/permissions.h"

namespace hollet::runtime {
namespace {

TEST(Permissions, ManifestsCarryEveryCommandOnceWithOneDefaultSet) {
  auto& manifests = core_plugin_manifests();
  ASSERT_EQ(manifests.size(), 10u);
  std::map<std::string, std::size_t> counts;
  std::size_t total = 0;
  for (auto& [key, manifest] : manifests) {
    counts[key] = manifest.commands.size();
    total += manifest.commands.size();
    // This has to stop the test on failure, since the next line reads sets[0].
    ASSERT_EQ(manifest.sets.size(), 1u) << key;
    EXPECT_EQ(manifest.sets[0].identifier, "default");
    // A set drops duplicates, so a command listed twice makes it smaller than the list it was
    // built from.
    std::set<std::string> unique(manifest.commands.begin(), manifest.commands.end());
    EXPECT_EQ(unique.size(), manifest.commands.size()) << key;
  }
  EXPECT_EQ(total, 163u);
  // Comparing whole maps also pins the plugin names, so an added or renamed plugin fails here even
  // if the total stays at 163. Adding a command means changing both its plugin's count and the
  // total.
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"core", 0},
                                                        {"core:app", 15},
                                                        {"core:event", 4},
                                                        {"core:image", 5},
                                                        {"core:menu", 22},
                                                        {"core:path", 8},
                                                        {"core:resources", 1},
                                                        {"core:tray", 12},
                                                        {"core:webview", 18},
                                                        {"core:window", 78}}));
}

TEST(Permissions, ResolutionExpandsSetsAndRefusesUnknownNames) {
  auto table = resolve_capabilities(core_plugin_manifests(),
                                    {{"c", {"main"}, {}, true, {"core:event:default", "core:window:deny-hide"}}});
  ASSERT_TRUE(table);
  // The four entries are the commands of core:event, reached through its default set. The deny
  // entry goes to the separate denied table and adds nothing here.
  EXPECT_EQ(table->allowed.size(), 4u);
  EXPECT_TRUE(table->allowed.contains("plugin:event|listen"));
  EXPECT_TRUE(table->denied.contains("plugin:window|hide"));

  // In turn: an unknown plugin, an unknown command, a name that is neither a set nor an allow- or
  // deny- entry, and a deny- with no command after it. A single bad name fails the whole
  // resolution.
  for (const char* bad : {"core:nothing:default", "core:window:allow-fly", "core:window:extra", "core:event:deny-"}) {
    auto refused = resolve_capabilities(core_plugin_manifests(), {{"c", {"main"}, {}, true, {bad}}});
    EXPECT_FALSE(refused) << bad;
  }
}

TEST(Permissions, CheckMatchesLabelsOriginsAndDenials) {
  // Permission names use hyphens where command keys use underscores: allow-start-dragging grants
  // plugin:window|start_dragging.
  std::vector<Capability> capabilities{
      {"a", {"main"}, {}, true, {"core:window:allow-start-dragging", "core:window:allow-hide"}},
      {"b", {"simulator-*"}, {}, true, {"core:window:allow-start-dragging"}},
      {"c", {"main"}, {}, true, {"core:window:deny-hide"}},
  };
  auto authority =
      build_runtime_authority(core_plugin_manifests(), *resolve_capabilities(core_plugin_manifests(), capabilities));
  ASSERT_TRUE(authority);
  // check returns something that tests true when the call is refused, hence the negation. The same
  // label fills the first two fields of the caller.
  auto allowed = [&](std::string key, std::string label, bool local = true) {
    return !(*authority)->check(key, {label, label, local, local ? "zorvel://app" : "https://x.example"});
  };
  EXPECT_TRUE(allowed("plugin:window|start_dragging", "main"));
  EXPECT_TRUE(allowed("plugin:window|start_dragging", "simulator-viewer"));
  EXPECT_FALSE(allowed("plugin:window|start_dragging", "settings"));
  // Labels are compared case-sensitively.
  EXPECT_FALSE(allowed("plugin:window|start_dragging", "Main"));
  EXPECT_FALSE(allowed("plugin:window|start_dragging", "main", false));
  // Capability a allows hide for main and c denies it for the same label, so a denial in one
  // capability overrides a grant in another.
  EXPECT_FALSE(allowed("plugin:window|hide", "main"));  // the denial wins
  // No capability mentions show, and without a grant a plugin command is refused.
  EXPECT_FALSE(allowed("plugin:window|show", "main"));
  // No capability matches the label settings, yet this key has no plugin: prefix and so needs no
  // grant. The page still has to be local, as the next line shows.
  EXPECT_TRUE(allowed("bridge_info", "settings"));  // the app's own commands pass from local pages
  EXPECT_FALSE(allowed("bridge_info", "main", false));

  // This table is written by hand instead of coming from resolve_capabilities, and it is refused
  // while building, before any check could run.
  EXPECT_FALSE(build_runtime_authority({}, PermissionTable{{{"window|x", {Grant{{"main"}}}}}, {}, false}));
}

TEST(Permissions, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A pattern must cover the whole text. * may match nothing, while ? needs exactly one character,
  // so "a?c" refuses "ac". In "a*b*c" the first * can take X and the second YbZ, so a repeated b
  // does not spoil the match.
  const std::vector<Case> cases{
      {"main", "main", true},
      {"main", "main2", false},
      {"simulator-*", "simulator-viewer", true},
      {"simulator-*", "simulator", false},
      {"*", "", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*-viewer", "simulator-viewer", true},
      {"a*b*c", "aXbYbZc", true},
  };
  for (auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace hollet::runtime
