// How request paths of the app's scheme map to asset keys, and content types by extension.
// The query and fragment never take part in the lookup; a path that is not plain (escapes
// the root, holds a NUL or a backslash) finds nothing.
#include <array>
#include <utility>

#include "context.h"

namespace hollet::runtime {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_app_url(std::string_view url) {
  return url.starts_with(kAppOrigin) && url.substr(kAppOrigin.size()).starts_with('/');
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  }};
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  auto extension = key.substr(dot);
  for (auto& [ext, type] : types)
    if (ext == extension) return type;
  return "application/octet-stream";
}

std::optional<std::string> asset_key_for_path(std::string_view path) {
  auto end = path.find_first_of("?#");
  if (end != std::string_view::npos) path = path.substr(0, end);
  std::string key;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      if (i + 2 >= path.size()) return std::nullopt;
      int high = hex_value(path[i + 1]), low = hex_value(path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0' || c == '\\') return std::nullopt;
    key += c;
  }
  if (key.empty() || key == "/") return std::string("/index.html");
  if (key.front() != '/') key.insert(key.begin(), '/');
  // No segment may be "." or "..".
  std::size_t start = 1;
  while (start <= key.size()) {
    auto next = key.find('/', start);
    auto segment = std::string_view(key).substr(start, next == std::string::npos ? std::string::npos : next - start);
    if (segment == "." || segment == "..") return std::nullopt;
    if (next == std::string::npos) break;
    start = next + 1;
  }
  return key;
}

}  // namespace hollet::runtime
