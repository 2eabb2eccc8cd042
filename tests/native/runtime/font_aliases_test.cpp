// The fontconfig file that gives the page's Windows families their Linux stand-ins, read by the
// real fontconfig against this machine's configuration.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "../support/temp_dir.h"
#include "runtime/gtk/font_aliases.h"
#include "runtime/web_process_environment.h"

namespace hollet::runtime::gtk {
namespace {

using hollet::testing::TempDir;

std::filesystem::path default_config() {
  std::unique_ptr<FcChar8, decltype(&free)> name(FcConfigGetFilename(nullptr, nullptr), &free);
  return name ? std::filesystem::path(reinterpret_cast<const char*>(name.get())) : std::filesystem::path();
}

struct ConfigDestroy {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDestroy>;

ConfigPtr load(const std::filesystem::path& file) {
  ConfigPtr config(FcConfigCreate());
  if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue)) return nullptr;
  if (!FcConfigBuildFonts(config.get())) return nullptr;
  return config;
}

int font_count(FcConfig* config) {
  FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
  return fonts ? fonts->nfont : 0;
}

std::vector<std::string> substituted_families(FcConfig* config, std::string_view family) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  std::vector<std::string> families;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i)
    families.emplace_back(reinterpret_cast<const char*>(name));
  return families;
}

// The families of the panel's font-family declaration, in order.
std::vector<std::string> panel_stack() {
  std::ifstream file(std::string(HOLLET_UI_DIR) + "/typography.css");
  std::stringstream text;
  text << file.rdbuf();
  std::smatch found;
  const std::string css = text.str();
  if (!std::regex_search(css, found, std::regex(R"(font-family:\s*([^;!]+))"))) return {};
  std::vector<std::string> families;
  std::stringstream list(found[1].str());
  for (std::string item; std::getline(list, item, ',');) {
    item = std::regex_replace(item, std::regex(R"(^\s*"?|"?\s*$)"), "");
    families.push_back(item);
  }
  return families;
}

TEST(FontAliases, FollowThePanelsFontStack) {
  std::vector<std::string> stack = panel_stack();
  ASSERT_GE(stack.size(), 2u);
  ASSERT_EQ(stack.back(), "sans-serif");
  stack.pop_back();  // the generic family needs no alias
  const FontAlias& alias = kFontAliases.front();
  EXPECT_EQ(alias.family, stack.front());
  std::vector<std::string> expected(stack.begin() + 1, stack.end());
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
  std::ofstream(file) << font_alias_config(folder / "system.conf");
  ConfigPtr ours = load(file);
  ASSERT_TRUE(ours) << font_alias_config(folder / "system.conf");
  EXPECT_GT(font_count(plain.get()), 0);
  EXPECT_EQ(font_count(ours.get()), font_count(plain.get()));

  for (const FontAlias& alias : kFontAliases) {
    std::vector<std::string> families = substituted_families(ours.get(), alias.family);
    ASSERT_FALSE(families.empty());
    EXPECT_EQ(families.front(), alias.family);
    // The accepted families follow in their order (the system adds their own aliases between).
    auto at = families.begin();
    for (std::string_view accepted : alias.accepted) {
      at = std::find(at, families.end(), accepted);
      EXPECT_NE(at, families.end()) << accepted;
    }
    // Other families are left as the system has them.
    EXPECT_EQ(substituted_families(ours.get(), "monospace"), substituted_families(plain.get(), "monospace"));
  }
}

TEST(FontAliases, UseWritesTheFileForTheWebProcessesOnly) {
  TempDir dir;
  const char* before = std::getenv("FONTCONFIG_FILE");
  ASSERT_TRUE(use_font_aliases(dir.path()));
  const std::filesystem::path file = dir.path() / "fonts.conf";
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), file.string());
  EXPECT_TRUE(load(file));
  for (const std::string& entry : environment_for_other_programs())
    EXPECT_FALSE(entry.starts_with("FONTCONFIG_FILE=" + file.string())) << "the browser would read it too";

  // Once in effect, a second start that inherited it does not include its own file.
  EXPECT_FALSE(use_font_aliases(dir.path()));
  if (before == nullptr) unsetenv("FONTCONFIG_FILE");
}

}  // namespace
}  // namespace hollet::runtime::gtk
