// Aliases for the Windows font families the page names first. No Linux system has them, and
// the web process looks each missing family up in fontconfig, once for every size and weight
// the page uses, before it reaches a family that exists: that search was most of the page's
// first paint. A fontconfig file for the program's own processes gives each such family the
// rest of its stack as strong aliases, so one lookup finds the font the stack reaches anyway.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace hollet::runtime::gtk {

struct FontAlias {
  std::string_view family;
  // In the stack's order. WebKit tries Helvetica where Arial is missing, so it follows Arial.
  std::span<const std::string_view> accepted;
};

inline constexpr std::array<std::string_view, 4> kPanelStackRest = {"Segoe UI", "Tahoma", "Arial", "Helvetica"};
inline constexpr std::array<FontAlias, 1> kFontAliases = {{{"Segoe UI Variable Text", kPanelStackRest}}};

// The fontconfig file: the aliases, then the configuration it includes (the system's).
std::string font_alias_config(const std::filesystem::path& included_config);

// Writes the file into `folder` (replacing it whole) and points FONTCONFIG_FILE at it for the
// web processes. Without a system configuration to include it changes nothing: the file would
// leave fontconfig without fonts. Call before any thread starts.
std::expected<void, std::string> use_font_aliases(const std::filesystem::path& folder);

}  // namespace hollet::runtime::gtk
