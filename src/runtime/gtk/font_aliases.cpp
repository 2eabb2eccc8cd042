#include "font_aliases.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "../web_process_environment.h"
#include "base/markup.h"

namespace hollet::runtime::gtk {
namespace {

constexpr std::string_view kFileName = "fonts.conf";

struct ConfigDestroy {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDestroy {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDestroy {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDestroy {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDestroy>;

// The configuration fontconfig would load without us (FONTCONFIG_FILE and FONTCONFIG_PATH
// included), or empty when there is none.
std::filesystem::path system_config() {
  // Asked of an empty configuration: the current one would load every font first.
  std::unique_ptr<FcConfig, ConfigDestroy> empty(FcConfigCreate());
  std::unique_ptr<FcChar8, decltype(&free)> name(FcConfigGetFilename(empty.get(), nullptr), &free);
  if (!name) return {};
  std::filesystem::path path(reinterpret_cast<const char*>(name.get()));
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path : std::filesystem::path();
}

// Family names as fontconfig compares them: blanks and case do not count.
std::string comparable(std::string_view name) {
  std::string kept;
  for (char c : name)
    if (c != ' ') kept += c;
  g_autofree char* folded = g_utf8_casefold(kept.c_str(), static_cast<gssize>(kept.size()));
  return folded;
}

std::unordered_set<std::string> installed_families(FcConfig* config) {
  PatternPtr any(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetDestroy> family_only(FcObjectSetBuild(FC_FAMILY, nullptr));
  std::unique_ptr<FcFontSet, FontSetDestroy> fonts(FcFontList(config, any.get(), family_only.get()));
  std::unordered_set<std::string> families;
  if (!fonts) return families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* name = nullptr;
    // Every name a font bears, in each of its languages.
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
      families.insert(comparable(reinterpret_cast<const char*>(name)));
  }
  return families;
}

Substitution substitute(FcConfig* config, std::string_view family, const std::unordered_set<std::string>& installed) {
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  Substitution result{std::string(family), {}};
  FcValue value;
  FcValueBinding binding;
  for (int n = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, n, &value, &binding) == FcResultMatch; ++n) {
    if (value.type != FcTypeString) continue;
    const std::string name(reinterpret_cast<const char*>(value.u.s));
    // A weak name no font bears never decides a match; a strong one is kept, installed or
    // not, because WebKit accepts a font only under its family's strong names.
    const bool strong = binding != FcValueBindingWeak;
    if (strong || installed.contains(comparable(name))) result.names.push_back({name, strong});
  }
  return result;
}

void append_names(std::string& text, std::span<const std::string_view> names) {
  for (std::string_view name : names) text += "<string>" + base::escape_markup(name) + "</string>";
}

// Names in runs of one binding: the first run replaces the family's list, the others follow it.
void append_substitution(std::string& text, const Substitution& substitution) {
  if (substitution.names.empty()) return;
  text += "  <match target=\"pattern\">\n    <test name=\"family\" qual=\"first\"><string>" +
          base::escape_markup(substitution.family) + "</string></test>";
  const char* mode = "assign_replace";
  for (std::size_t run = 0; run < substitution.names.size();) {
    const bool strong = substitution.names[run].strong;
    std::vector<std::string_view> names;
    for (; run < substitution.names.size() && substitution.names[run].strong == strong; ++run)
      names.push_back(substitution.names[run].name);
    text += std::string("\n    <edit name=\"family\" mode=\"") + mode + "\" binding=\"" + (strong ? "strong" : "weak") +
            "\">";
    append_names(text, names);
    text += "</edit>";
    mode = "append_last";
  }
  text += "\n  </match>\n";
}

}  // namespace

std::string font_alias_config(const std::filesystem::path& included_config,
                              std::span<const Substitution> substitutions) {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n";
  // Before the include, so the system's own rules then add the aliases of the accepted families.
  for (const FontAlias& alias : kFontAliases) {
    text += "  <match target=\"pattern\">\n    <test name=\"family\"><string>" + base::escape_markup(alias.family) +
            "</string></test>\n    <edit name=\"family\" mode=\"append\" binding=\"strong\">";
    append_names(text, alias.accepted);
    text += "</edit>\n  </match>\n";
  }
  text += "  <include>" + base::escape_markup(included_config.string()) + "</include>\n";
  // After the include: the system's rules have all run by then.
  for (const Substitution& substitution : substitutions) append_substitution(text, substitution);
  return text + "</fontconfig>\n";
}

std::expected<std::vector<Substitution>, std::string> installed_substitutions(
    const std::string& config_text, std::span<const std::string_view> families) {
  std::unique_ptr<FcConfig, ConfigDestroy> config(FcConfigCreate());
  if (!FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(config_text.c_str()), FcFalse))
    return std::unexpected(std::string("fontconfig did not accept the configuration"));
  // Reads the fonts' caches, as the web process will; it scans only fonts no cache covers.
  if (!FcConfigBuildFonts(config.get())) return std::unexpected(std::string("fontconfig found no fonts"));
  const std::unordered_set<std::string> installed = installed_families(config.get());
  if (installed.empty()) return std::unexpected(std::string("fontconfig found no fonts"));
  std::vector<Substitution> substitutions;
  for (std::string_view family : families) substitutions.push_back(substitute(config.get(), family, installed));
  return substitutions;
}

std::expected<void, std::string> use_font_aliases(const std::filesystem::path& folder) {
  const std::filesystem::path included = system_config();
  if (included.empty()) return std::unexpected(std::string("no fontconfig configuration to include"));
  const std::filesystem::path file = folder / std::string(kFileName);
  std::error_code same_error;
  // Started with this file in the environment already: the aliases are in effect as they are.
  if (std::filesystem::equivalent(included, file, same_error))
    return std::unexpected(std::string("fontconfig already reads the aliases"));
  const std::string aliases = font_alias_config(included);
  // Without the lists the aliases still hold; lookups then only take longer.
  const auto substitutions = installed_substitutions(aliases, kPageFamilies);
  const std::string text = substitutions ? font_alias_config(included, *substitutions) : aliases;
  g_autoptr(GError) error = nullptr;
  // Written to a temporary file and renamed over the old one: never read half-written.
  if (!g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), &error))
    return std::unexpected(std::string(error->message));
  set_for_web_processes("FONTCONFIG_FILE", file.string());
  return {};
}

}  // namespace hollet::runtime::gtk
