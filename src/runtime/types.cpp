// Text forms of the plain runtime records.
#include "types.h"

#include <array>
#include <utility>

namespace hollet::runtime {

std::optional<ResizeDirection> parse_resize_direction(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, ResizeDirection>, 8> names{{
      {"North", ResizeDirection::North},
      {"East", ResizeDirection::East},
      {"South", ResizeDirection::South},
      {"West", ResizeDirection::West},
      {"NorthEast", ResizeDirection::NorthEast},
      {"SouthEast", ResizeDirection::SouthEast},
      {"SouthWest", ResizeDirection::SouthWest},
      {"NorthWest", ResizeDirection::NorthWest},
  }};
  // Whole strings are compared, case included, so "NorthEast" passes over the "North" entry and
  // reaches its own, while "north", " North" and an empty text run through all eight entries and
  // end at nullopt.
  for (auto& [name, direction] : names)
    if (name == text) return direction;
  return std::nullopt;
}

}  // namespace hollet::runtime
