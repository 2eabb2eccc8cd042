// The fontconfig file that gives the page's Windows families their Linux stand-ins, read by the
// real fontconfig against this machine's configuration.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "../support/temp_dir.h"
#include "runtime/gtk/font_aliases.h"
#include "runtime/web_process_environment.h"

namespace hollet::runtime::gtk {
namespace {

using hollet::testing::read_file;
using hollet::testing::TempDir;
using hollet::testing::write_file;

// With no name given, fontconfig answers with the file in FONTCONFIG_FILE or else its built-in
// default. The string is allocated for the caller and has to be freed. If no file is found the
// path is empty, which the callers' is_regular_file check rejects.
std::filesystem::path default_config() {
  std::unique_ptr<FcChar8, decltype(&free)> name(FcConfigGetFilename(nullptr, nullptr), &free);
  return name ? std::filesystem::path(reinterpret_cast<const char*>(name.get())) : std::filesystem::path();
}

struct ConfigDestroy {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDestroy>;

// Starts from an empty configuration, so only this file and what it includes count, not the
// configuration the process already uses. Parsing reads the rules and folders; FcConfigBuildFonts
// then scans the fonts. Null means that either step failed, and the unique_ptr releases the
// half-built configuration.
ConfigPtr load(const std::filesystem::path& file) {
  ConfigPtr config(FcConfigCreate());
  if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue)) return nullptr;
  if (!FcConfigBuildFonts(config.get())) return nullptr;
  return config;
}

int font_count(FcConfig* config) {
  // The set belongs to the configuration and must not be destroyed here. It can be null when there
  // are no system fonts.
  FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
  return fonts ? fonts->nfont : 0;
}

// Runs the configuration's match rules on a pattern holding just these families and reads back the
// resulting names in order. Names added here bind strongly; the rules may add strong or weak ones.
std::vector<SubstitutedName> substituted_names(FcConfig* config, const std::vector<std::string>& families) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
  for (const std::string& family : families)
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  std::vector<SubstitutedName> names;
  FcValue value;
  FcValueBinding binding;
  // Asks for value 0, 1, 2 and so on until there is none left. The text belongs to the pattern, so
  // it is copied before the pattern is destroyed. Any binding other than weak counts as strong.
  for (int n = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, n, &value, &binding) == FcResultMatch; ++n)
    names.push_back({reinterpret_cast<const char*>(value.u.s), binding != FcValueBindingWeak});
  return names;
}

// Lists fonts that bear the name themselves, without running substitution rules. An alias
// therefore does not make a family count as installed.
bool installed(FcConfig* config, const std::string& family) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> file_only(FcObjectSetBuild(FC_FILE, nullptr),
                                                                        &FcObjectSetDestroy);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(config, pattern.get(), file_only.get()),
                                                                &FcFontSetDestroy);
  return fonts && fonts->nfont > 0;
}

std::vector<std::string> substituted_families(FcConfig* config, std::string_view family) {
  std::vector<std::string> families;
  for (SubstitutedName& name : substituted_names(config, {std::string(family)}))
    families.push_back(std::move(name.name));
  return families;
}

// The captured list ends at a semicolon or an exclamation mark, which leaves out "!important".
// Line breaks are allowed inside it, so a declaration over several lines is read whole.
const std::regex kFontFamily(R"(font-family:\s*([^;!]+))");

// Splits at commas and strips outer blanks and one double quote at each end, so the text "My Font"
// in quotes after a comma and a blank becomes My Font. Names must not contain commas, and single
// quotes would stay.
std::vector<std::string> families_of(const std::string& declaration) {
  std::vector<std::string> families;
  std::stringstream list(declaration);
  for (std::string item; std::getline(list, item, ',');)
    families.push_back(std::regex_replace(item, std::regex(R"(^\s*"?|"?\s*$)"), ""));
  return families;
}

// The families of the panel's font-family declaration, in order.
std::vector<std::string> panel_stack() {
  const std::string css = read_file(std::string(HOLLET_UI_DIR) + "/typography.css");
  std::smatch found;
  // Takes the first font-family declaration in the file; without one the result is empty and the
  // size check in the test fails.
  if (!std::regex_search(css, found, kFontFamily)) return {};
  return families_of(found[1].str());
}

// Every family any of the page's style sheets names.
std::vector<std::string> page_families() {
  std::vector<std::string> families;
  for (const auto& entry : std::filesystem::directory_iterator(HOLLET_UI_DIR)) {
    if (entry.path().extension() != ".css") continue;
    // The iterator below points into this string, so the text needs a variable that outlives the
    // loop. Names used more than once are kept more than once.
    const std::string css = read_file(entry.path());
    for (std::sregex_iterator at(css.begin(), css.end(), kFontFamily), end; at != end; ++at)
      for (std::string& family : families_of((*at)[1].str())) families.push_back(std::move(family));
  }
  return families;
}

// Identifies one face. A collection file holds several faces under one path, so the index is
// compared too; it stays -1 when the font gives none.
struct Matched {
  std::string file;
  int index = -1;
  bool operator==(const Matched&) const = default;
};

// What WebKit's lookup gets: the best font and the order of the fallbacks after it.
std::vector<Matched> sorted_fonts(FcConfig* config, std::string_view family, int weight, int slant) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
  // A string_view need not end in a zero, hence the temporary string. It lives until the statement
  // ends, and the pattern keeps its own copy.
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight);
  FcPatternAddInteger(pattern.get(), FC_SLANT, slant);
  FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, 13.0);
  // FcFontSort expects a pattern that has been through the configuration's rules and then the
  // defaults, in this order.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> sorted(
      FcFontSort(config, pattern.get(), FcFalse, nullptr, &result), &FcFontSetDestroy);
  std::vector<Matched> fonts;
  for (int i = 0; sorted && i < sorted->nfont; ++i) {
    Matched font;
    FcChar8* file = nullptr;
    if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
      font.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &font.index);
    fonts.push_back(font);
  }
  return fonts;
}

TEST(FontAliases, FollowThePanelsFontStack) {
  std::vector<std::string> stack = panel_stack();
  ASSERT_GE(stack.size(), 2u);
  ASSERT_EQ(stack.back(), "sans-serif");
  stack.pop_back();  // the generic family needs no alias
  const FontAlias& alias = kFontAliases.front();
  EXPECT_EQ(alias.family, stack.front());
  std::vector<std::string> expected(stack.begin() + 1, stack.end());
  // The alias accepts one family more than the style sheet names, directly behind Arial. A stack
  // of A, B, Arial, C, sans-serif thus gives the alias family A and the accepted list B, Arial,
  // Helvetica, C.
  expected.insert(std::find(expected.begin(), expected.end(), "Arial") + 1, "Helvetica");
  EXPECT_EQ(std::vector<std::string>(alias.accepted.begin(), alias.accepted.end()), expected);
}

TEST(FontAliases, TheFileKeepsEveryFontAndPutsTheStackBehindItsFirstFamily) {
  const std::filesystem::path system = default_config();
  ASSERT_TRUE(std::filesystem::is_regular_file(system)) << system;
  ConfigPtr plain = load(system);
  ASSERT_TRUE(plain);

  TempDir dir;
  // Characters XML must escape, in the included path too.
  const std::filesystem::path folder = dir.path() / "a&b<c>\"d";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(system, folder / "system.conf");
  const std::filesystem::path file = folder / "fonts.conf";
  write_file(file, font_alias_config(folder / "system.conf"));
  ConfigPtr ours = load(file);
  ASSERT_TRUE(ours) << font_alias_config(folder / "system.conf");
  EXPECT_GT(font_count(plain.get()), 0);
  // The generated file names no extra fonts and must lose none. If the include with its escaped
  // path did not work, the system's font folders would be missing and the counts would differ.
  EXPECT_EQ(font_count(ours.get()), font_count(plain.get()));

  for (const FontAlias& alias : kFontAliases) {
    std::vector<std::string> families = substituted_families(ours.get(), alias.family);
    ASSERT_FALSE(families.empty());
    EXPECT_EQ(families.front(), alias.family);
    // The accepted families follow in their order (the system adds their own aliases between).
    auto at = families.begin();
    for (std::string_view accepted : alias.accepted) {
      // Each search starts where the last one ended. Names in between are skipped, but an accepted
      // family standing before its predecessor is not found and fails the check.
      at = std::find(at, families.end(), accepted);
      EXPECT_NE(at, families.end()) << accepted;
    }
    // Other families are left as the system has them.
    EXPECT_EQ(substituted_families(ours.get(), "monospace"), substituted_families(plain.get(), "monospace"));
  }
}

TEST(FontAliases, EveryFamilyThePageNamesHasItsList) {
  // These are keywords of CSS and not names of font families, so they need no entry in
  // kPageFamilies.
  const std::vector<std::string> generic = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"};
  const std::vector<std::string> named = page_families();
  ASSERT_FALSE(named.empty());
  for (const std::string& family : named) {
    if (std::ranges::find(generic, family) != generic.end()) continue;
    EXPECT_NE(std::ranges::find(kPageFamilies, family), kPageFamilies.end()) << family;
  }
}

// Compares two configurations over the same system file: one with the aliases alone, the other
// with the substitution lists worked out from it. They must rank the same fonts for each probed
// family. The function returns void because the ASSERT macros leave it with a plain return.
void expect_lists_match_the_same_fonts(const std::filesystem::path& system, const std::filesystem::path& dir) {
  const std::string aliases = font_alias_config(system);
  auto substitutions = installed_substitutions(aliases, kPageFamilies);
  ASSERT_TRUE(substitutions) << substitutions.error();
  // One entry is expected for each page family, even where its list turns out empty.
  ASSERT_EQ(substitutions->size(), kPageFamilies.size());
  write_file(dir / "aliases.conf", aliases);
  write_file(dir / "fonts.conf", font_alias_config(system, *substitutions));
  ConfigPtr before = load(dir / "aliases.conf");
  ConfigPtr after = load(dir / "fonts.conf");
  ASSERT_TRUE(before && after);

  std::vector<std::string> probed(kPageFamilies.begin(), kPageFamilies.end());
  // These three are not in the page's list, so no written list may affect them; the last stands
  // for a family that is not installed.
  probed.insert(probed.end(), {"sans-serif", "monospace", "Some Family Nobody Has"});
  for (const std::string& family : probed) {
    // A family the page names keeps its full list, in its order and with its bindings, less
    // the weak names no installed font bears; any other keeps all of it.
    const bool listed = std::ranges::find(kPageFamilies, family) != kPageFamilies.end();
    std::vector<std::pair<std::string, bool>> expected;
    // For a listed family with the names X strong, Y weak and installed, Z weak and not installed,
    // the expected list is X, Y. For an unlisted one it is X, Y, Z.
    for (const SubstitutedName& name : substituted_names(before.get(), {family}))
      if (!listed || name.strong || installed(before.get(), name.name)) expected.emplace_back(name.name, name.strong);
    std::vector<std::pair<std::string, bool>> kept;
    for (const SubstitutedName& name : substituted_names(after.get(), {family}))
      kept.emplace_back(name.name, name.strong);
    EXPECT_EQ(kept, expected) << family;
    // Four weights times two slants make eight rankings per family. A dropped name that did matter
    // would change a font or its place in at least one list.
    for (int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_MEDIUM, FC_WEIGHT_DEMIBOLD, FC_WEIGHT_BOLD})
      for (int slant : {FC_SLANT_ROMAN, FC_SLANT_ITALIC})
        EXPECT_EQ(sorted_fonts(after.get(), family, weight, slant), sorted_fonts(before.get(), family, weight, slant))
            << family << " at weight " << weight << ", slant " << slant;
  }
  // The panel's family, whose list the system's rules make long, is short now.
  const std::string panel(kFontAliases.front().family);
  // Strictly shorter: this shows that names were really left out, since the equality checks above
  // would also pass if both lists were the same.
  EXPECT_LT(substituted_families(after.get(), panel).size(), substituted_families(before.get(), panel).size());
}

TEST(FontAliases, TheListsLeaveOutOnlyWeakNamesNoFontBearsAndMatchTheSameFonts) {
  const std::filesystem::path system = default_config();
  ASSERT_TRUE(std::filesystem::is_regular_file(system)) << system;
  TempDir dir;
  expect_lists_match_the_same_fonts(system, dir.path());
}

// Where none of the stack's families is installed, the weak names decide the match.
TEST(FontAliases, TheListsMatchTheSameFontsWhereOnlyDejaVuIsInstalled) {
  const std::filesystem::path rules = default_config().parent_path() / "conf.d";
  const std::filesystem::path fonts = "/usr/share/fonts/truetype/dejavu";
  // Depends on what the machine has installed, so without the rule folder or the DejaVu fonts the
  // test is skipped and does not fail.
  if (!std::filesystem::is_directory(rules) || !std::filesystem::is_directory(fonts))
    GTEST_SKIP() << "needs " << rules << " and " << fonts;
  TempDir dir;
  const std::filesystem::path system = dir.path() / "system.conf";
  // A minimal system file: a single font folder, the machine's own rules, and a cache inside the
  // temporary folder.
  write_file(system, "<fontconfig>\n  <dir>" + fonts.string() + "</dir>\n  <cachedir>" +
                         (dir.path() / "cache").string() + "</cachedir>\n  <include>" + rules.string() +
                         "</include>\n</fontconfig>\n");
  expect_lists_match_the_same_fonts(system, dir.path());
}

TEST(FontAliases, TheListsAreWrittenAsFontconfigReadsThem) {
  // The first list has strong names on both sides of the weak ones, so the order must survive a
  // change of binding in either direction. The ampersand and the angle brackets need escaping in
  // the written file.
  const std::vector<Substitution> substitutions = {
      {"A&B", {{"A&B", true}, {"Strong <2>", true}, {"Weak 1", false}, {"Weak 2", false}, {"Late strong", true}}},
      {"Nothing", {}},
  };
  TempDir dir;
  // A base without rules, so the names read back below come from the written lists alone.
  write_file(dir.path() / "empty.conf", "<fontconfig/>\n");
  const std::filesystem::path file = dir.path() / "fonts.conf";
  write_file(file, font_alias_config(dir.path() / "empty.conf", substitutions));
  // load() is not used because no fonts are needed here; parsing is enough for the substitution
  // rules.
  ConfigPtr config(FcConfigCreate());
  ASSERT_TRUE(FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue));

  // The list takes the place of every name the pattern had.
  const std::vector<SubstitutedName> read = substituted_names(config.get(), {"A&B", "Replaced"});
  // Stops here if the sizes differ, so the loop can index both lists. Five names are expected,
  // which means that "Replaced" is gone.
  ASSERT_EQ(read.size(), substitutions[0].names.size());
  for (std::size_t n = 0; n < read.size(); ++n) {
    EXPECT_EQ(read[n].name, substitutions[0].names[n].name);
    EXPECT_EQ(read[n].strong, substitutions[0].names[n].strong) << read[n].name;
  }
  // A family whose list is empty keeps what it had.
  EXPECT_EQ(substituted_families(config.get(), "Nothing"), std::vector<std::string>{"Nothing"});
}

TEST(FontAliases, UseWritesTheFileForTheWebProcessesOnly) {
  TempDir dir;
  const char* before = std::getenv("FONTCONFIG_FILE");
  ASSERT_TRUE(use_font_aliases(dir.path()));
  const std::filesystem::path file = dir.path() / "fonts.conf";
  // The path is put into this process's environment, which the web processes inherit. That is why
  // the list for other programs is checked for it next.
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), file.string());
  EXPECT_TRUE(load(file));
  for (const std::string& entry : environment_for_other_programs())
    EXPECT_FALSE(entry.starts_with("FONTCONFIG_FILE=" + file.string())) << "the browser would read it too";

  // Once in effect, a second start that inherited it does not include its own file.
  EXPECT_FALSE(use_font_aliases(dir.path()));
  // The variable would otherwise outlive the temporary folder, and default_config() in a later
  // test would be pointed at a file that is gone.
  if (before == nullptr) unsetenv("FONTCONFIG_FILE");
}

}  // namespace
}  // namespace hollet::runtime::gtk
