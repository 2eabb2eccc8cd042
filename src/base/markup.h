// Text placed where it may be read as markup (XML element text, a notification body).
#pragma once

#include <string>
#include <string_view>

namespace hollet::base {

// & < > as entities, everything else as it is.
std::string escape_markup(std::string_view text);

}  // namespace hollet::base
