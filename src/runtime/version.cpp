// Semantic version text: MAJOR.MINOR.PATCH with optional -pre-release and +build parts.
#include <charconv>

#include "context.h"

namespace hollet::runtime {
namespace {

// `part` is the field to read; `whole` is used only in the message, so an error quotes the full
// version text and not just the bad field.
std::expected<std::uint64_t, std::string> number(std::string_view part, std::string_view whole) {
  auto fail = [&] { return std::unexpected("invalid version \"" + std::string(whole) + "\""); };
  // A lone "0" is accepted but "01" is not. The empty case catches texts such as "1..2", whose
  // middle field has no characters.
  if (part.empty() || (part.size() > 1 && part.front() == '0')) return fail();
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars stops without an error at the first non-digit, so the end pointer must be checked
  // too: "3x" reads 3 and stops early. A value beyond 64 bits sets the error code.
  if (error != std::errc() || end != part.data() + part.size()) return fail();
  return value;
}

bool identifiers_ok(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    auto id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Two dots in a row, or a dot at either end, leave an empty identifier here.
    if (id.empty()) return false;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // The build part is cut off first because it may itself hold a hyphen: "1.2.3+a-b" has build
  // "a-b" and no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!identifiers_ok(version.build)) return std::unexpected("invalid version \"" + std::string(text) + "\"");
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    if (!identifiers_ok(version.pre)) return std::unexpected("invalid version \"" + std::string(text) + "\"");
    core = core.substr(0, dash);
  }
  auto first = core.find('.');
  // Without a first dot the result stays npos; searching from npos + 1 would wrap round to index
  // 0.
  auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) return std::unexpected("invalid version \"" + std::string(text) + "\"");
  auto major = number(core.substr(0, first), text);
  auto minor = number(core.substr(first + 1, second - first - 1), text);
  auto patch = number(core.substr(second + 1), text);
  if (!major) return std::unexpected(major.error());
  if (!minor) return std::unexpected(minor.error());
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace hollet::runtime
