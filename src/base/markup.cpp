/*
 * Replaces markup characters in a single pass, so the ampersand of an inserted entity is never
 * escaped again.
 */
#include "markup.h"

namespace hollet::base {

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace hollet::base
