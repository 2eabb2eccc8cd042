#include "font_aliases.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <cstdlib>
#include <memory>

#include "../web_process_environment.h"
#include "base/markup.h"

namespace hollet::runtime::gtk {
namespace {

constexpr std::string_view kFileName = "fonts.conf";

// The configuration fontconfig would load without us (FONTCONFIG_FILE and FONTCONFIG_PATH
// included), or empty when there is none.
std::filesystem::path system_config() {
  // Asked of an empty configuration: the current one would load every font first.
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> empty(FcConfigCreate(), &FcConfigDestroy);
  std::unique_ptr<FcChar8, decltype(&free)> name(FcConfigGetFilename(empty.get(), nullptr), &free);
  if (!name) return {};
  std::filesystem::path path(reinterpret_cast<const char*>(name.get()));
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path : std::filesystem::path();
}

}  // namespace

std::string font_alias_config(const std::filesystem::path& included_config) {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n";
  // Before the include, so the system's own rules then add the aliases of the accepted families.
  for (const FontAlias& alias : kFontAliases) {
    text += "  <match target=\"pattern\">\n    <test name=\"family\"><string>" + base::escape_markup(alias.family) +
            "</string></test>\n    <edit name=\"family\" mode=\"append\" binding=\"strong\">";
    for (std::string_view family : alias.accepted) text += "<string>" + base::escape_markup(family) + "</string>";
    text += "</edit>\n  </match>\n";
  }
  text += "  <include>" + base::escape_markup(included_config.string()) + "</include>\n</fontconfig>\n";
  return text;
}

std::expected<void, std::string> use_font_aliases(const std::filesystem::path& folder) {
  const std::filesystem::path included = system_config();
  if (included.empty()) return std::unexpected(std::string("no fontconfig configuration to include"));
  const std::filesystem::path file = folder / std::string(kFileName);
  std::error_code same_error;
  // Started with this file in the environment already: the aliases are in effect as they are.
  if (std::filesystem::equivalent(included, file, same_error))
    return std::unexpected(std::string("fontconfig already reads the aliases"));
  const std::string text = font_alias_config(included);
  g_autoptr(GError) error = nullptr;
  // Written to a temporary file and renamed over the old one: never read half-written.
  if (!g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), &error))
    return std::unexpected(std::string(error->message));
  set_for_web_processes("FONTCONFIG_FILE", file.string());
  return {};
}

}  // namespace hollet::runtime::gtk
