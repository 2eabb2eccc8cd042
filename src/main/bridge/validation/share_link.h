// The website's build-planner share link: the prefix, then a token of letters, digits, '-'
// and '_', 8192 bytes at most in all. The bridge accepts it as a simulator's path and the
// host opens it in the browser, so both check it here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace hollet {

inline constexpr std::string_view kShareLinkPrefix = "/build-planner#share=";
inline constexpr std::size_t kMaxShareLinkBytes = 8192;

inline bool is_share_token_byte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '_';
}

inline bool is_share_link(std::string_view path) {
  if (path.size() > kMaxShareLinkBytes || !path.starts_with(kShareLinkPrefix)) return false;
  return std::ranges::all_of(path.substr(kShareLinkPrefix.size()),
                             [](char c) { return is_share_token_byte(static_cast<unsigned char>(c)); });
}

}  // namespace hollet
