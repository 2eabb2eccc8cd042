// Aliases for the Windows font families the page names first. No Linux system has them, and
// the web process looks each missing family up in fontconfig, once for every size and weight
// the page uses, before it reaches a family that exists: that search was most of the page's
// first paint. A fontconfig file for the program's own processes gives each such family the
// rest of its stack as strong aliases, so one lookup finds the font the stack reaches anyway.
//
// Each lookup still costs in proportion to the family list the system's rules substitute for
// the family (some 150 names, most of them fonts nobody has installed), because WebKit checks
// that list name by name. So the file also ends in one rule per family the page names that
// replaces the list with the same list taken at start, less the weak names no installed font
// has: fontconfig then matches the same font from some 20 names.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hollet::runtime::gtk {

struct FontAlias {
  std::string_view family;
  // In the stack's order. WebKit tries Helvetica where Arial is missing, so it follows Arial.
  std::span<const std::string_view> accepted;
};

inline constexpr std::array<std::string_view, 4> kPanelStackRest = {"Segoe UI", "Tahoma", "Arial", "Helvetica"};
inline constexpr std::array<FontAlias, 1> kFontAliases = {{{"Segoe UI Variable Text", kPanelStackRest}}};

// Every family the page's style sheets name, less the generic ones, and Helvetica.
inline constexpr std::array<std::string_view, 10> kPageFamilies = {
    "Segoe UI Variable Text", "Segoe UI",      "Tahoma",   "Arial", "Helvetica",
    "ui-monospace",           "Cascadia Mono", "Consolas", "Inter", "DejaVu Sans"};

struct SubstitutedName {
  std::string name;
  bool strong;  // weak names rank below the pattern's language; strong ones above it
};

// What fontconfig's rules make of a pattern naming only `family`.
struct Substitution {
  std::string family;
  std::vector<SubstitutedName> names;
};

// The fontconfig file: the aliases, the configuration it includes (the system's), then one rule
// per substitution that puts its names in place of the family's.
std::string font_alias_config(const std::filesystem::path& included_config,
                              std::span<const Substitution> substitutions = {});

// Each family as the configuration in `config_text` substitutes it, without the weak names that
// no font installed under it bears.
std::expected<std::vector<Substitution>, std::string> installed_substitutions(
    const std::string& config_text, std::span<const std::string_view> families);

// Writes the file into `folder` (replacing it whole) and points FONTCONFIG_FILE at it for the
// web processes. Without a system configuration to include it changes nothing: the file would
// leave fontconfig without fonts. Call before any thread starts.
std::expected<void, std::string> use_font_aliases(const std::filesystem::path& folder);

}  // namespace hollet::runtime::gtk
