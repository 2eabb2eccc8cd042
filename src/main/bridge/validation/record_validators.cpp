// Record checks of website commands. Each reads the parsed value in place (no copies) and stops
// at the first failing rule. Member look-ups use heterogeneous find so no key string is built.
#include "main/bridge/validation/record_validators.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "main/bridge/validation/json_access.h"
#include "main/bridge/validation/share_link.h"

namespace hollet::bridge {
namespace {

using detail::is_one_of;
using detail::is_text_one_of;
using detail::member;
using detail::text_of;
using nlohmann::json;

// The array size is written by hand. Adding a word without raising it does not compile, while
// raising it without adding a word leaves an empty entry, and an empty string would then pass as a
// kind. The checks below also name "map" and "simulator" as expected kinds, so those two must stay
// in the list.
constexpr std::array<std::string_view, 12> kEntityKinds = {"character", "build",   "item",   "quest",
                                                           "dungeon",   "monster", "npc",    "gathering",
                                                           "pet",       "map",     "target", "simulator"};
constexpr std::array<std::string_view, 4> kEntityRegions = {"global", "kr", "tw", "unknown"};
constexpr std::array<std::string_view, 5> kRouteTypes = {"boss", "quest", "custom", "farming", "gathering"};
constexpr std::array<std::string_view, 5> kPreviewGrades = {"none", "rare", "common", "legend", "unique"};

constexpr std::size_t kRouteIdMaxBytes = 120;
constexpr std::size_t kRouteTitleMaxBytes = 120;
constexpr std::size_t kRouteLocationsMax = 100;
constexpr std::size_t kLocationIdMaxBytes = 120;
constexpr std::size_t kMapKeyMaxBytes = 80;
constexpr std::size_t kRouteLinkIdMaxBytes = 100;
constexpr std::size_t kSimulatorTitleMaxBytes = 100;
// Cells count from 0, so 0 to 224 gives 225 distinct cells, as many as the node limit; change the
// two together.
constexpr std::size_t kPreviewNodesMax = 225;
constexpr std::uint64_t kPreviewCellMax = 224;
constexpr std::size_t kProfileNameMaxBytes = 50;
constexpr std::size_t kBoardIdMaxBytes = 80;
constexpr std::size_t kBoardNameMaxBytes = 50;
constexpr std::size_t kSimulatorPathMinBytes = 12;
constexpr std::size_t kSimulatorPathMaxBytes = 1000;
constexpr std::string_view kSimulatorsPrefix = "/simulators/";

// Absent passes; a present member (null included) must be clean text of 1 to max bytes.
bool is_absent_or_clean_text(const json& object, std::string_view name, std::size_t max_bytes) {
  return member(object, name) == nullptr || has_clean_text_field(object, name, max_bytes);
}

bool validate_preview_node(const json& node) {
  const json* cell = member(node, "cell");
  // The type test has to come before the conversion: get would cut 3.7 down to 3, wrap -1 to a
  // huge number and throw on a string.
  if (cell == nullptr || !is_unsigned_integer(*cell) || cell->get<std::uint64_t>() > kPreviewCellMax) return false;
  if (!is_text_one_of(member(node, "grade"), kPreviewGrades)) return false;
  const json* selected = member(node, "selected");
  return selected != nullptr && selected->is_boolean();
}

}  // namespace

// The JSON parser stores 1.0 and 1e0 as floating point, so both are refused although their value
// is whole. After a true answer, get<std::uint64_t>() neither throws, wraps nor truncates, and
// callers rely on that.
bool is_unsigned_integer(const json& value) {
  // A parsed "-0" arrives as a signed zero; values built in code may be signed but non-negative.
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

bool is_clean_text(std::string_view text, std::size_t max_bytes) {
  if (text.empty() || text.size() > max_bytes) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    // Fast path: eight plain printable ASCII bytes at a time (the common case for ids and titles).
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      // Copied with memcpy because text.data() + i may be unaligned. Byte order does not matter,
      // since all eight bytes get the same test.
      std::memcpy(&word, text.data() + i, sizeof word);
      constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
      constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
      // A byte below 0x20 borrows and sets its high bit: 0x1F - 0x20 gives 0xFF, while 0x41 - 0x20
      // gives 0x21. The borrow can also flag an innocent neighbour, but a hit here refuses
      // nothing; it only sends the text to the decoder below, which decides.
      const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHigh;
      // The XOR turns 0x7F into zero, and the next line finds zero bytes by the same borrow trick.
      const std::uint64_t del = word ^ (0x7F * kOnes);
      const std::uint64_t is_del = (del - kOnes) & ~del & kHigh;
      if (((word & kHigh) | below_space | is_del) == 0) {
        i += 8;
        continue;
      }
    }
    // Decode one code point; an ill-formed sequence is not clean text either.
    const base::Utf8Unit unit = base::decode_utf8_at(text, i);
    if (!unit.valid || base::is_control_character(unit.code_point)) return false;
    // Only one code point is taken before the fast path is tried again, so a single accented
    // letter does not slow down the rest of a long title.
    i += unit.length;
  }
  return true;
}

bool has_clean_text_field(const json& object, std::string_view name, std::size_t max_bytes) {
  const json* value = member(object, name);
  return value != nullptr && value->is_string() && is_clean_text(text_of(*value), max_bytes);
}

bool is_valid_simulator_id(std::string_view text) { return is_clean_text(text, kSimulatorIdMaxBytes); }

bool has_valid_profile_id(const json& command) {
  return has_clean_text_field(command, "profileId", kProfileIdMaxBytes);
}

bool validate_site_path(std::string_view text) {
  if (text.empty() || text.size() > kSitePathMaxBytes || text.front() != '/') return false;
  // The size test keeps text[1] in range and lets the bare "/" through.
  return text.size() == 1 || text[1] != '/';
}

bool validate_entity_ref(const json& value, std::optional<std::string_view> expected_kind) {
  if (!value.is_object()) return false;
  const json* schema = member(value, "schemaVersion");
  if (schema == nullptr || !is_unsigned_integer(*schema) || schema->get<std::uint64_t>() != 1) return false;
  const json* kind = member(value, "kind");
  if (!is_text_one_of(kind, kEntityKinds)) return false;
  // text_of needs a string; the word-list check just above has already ruled out a missing or
  // non-string kind.
  if (expected_kind && text_of(*kind) != *expected_kind) return false;
  if (!has_clean_text_field(value, "id", kEntityIdMaxBytes)) return false;
  if (!is_text_one_of(member(value, "region"), kEntityRegions)) return false;
  return has_clean_text_field(value, "patchVersion", kPatchVersionMaxBytes);
}

bool is_optional_reference(const json& object, std::string_view name, std::optional<std::string_view> expected_kind) {
  const json* value = member(object, name);
  // Only absence and null count as "no reference". Any other wrong value, such as 5 or "", goes on
  // to validate_entity_ref and fails its object test.
  return value == nullptr || value->is_null() || validate_entity_ref(*value, expected_kind);
}

// The object test matters: member() finds nothing in a non-object, so without it a task of 5 would
// pass as one with no sourceRef.
bool validate_task_source_ref(const json& task) { return task.is_object() && is_optional_reference(task, "sourceRef"); }

bool validate_map_pin(const json& pin) {
  // A pin that is not an object needs no test of its own, as member() then returns null and the
  // pin is refused.
  const json* location = member(pin, "location");
  if (location == nullptr || !location->is_object()) return false;
  return is_optional_reference(*location, "entityRef") && is_optional_reference(*location, "mapRef", "map");
}

bool is_route_type(std::string_view word) { return is_one_of(word, kRouteTypes); }

bool validate_map_route(const json& route) {
  if (!route.is_object()) return false;
  if (!has_clean_text_field(route, "id", kRouteIdMaxBytes)) return false;
  if (!has_clean_text_field(route, "title", kRouteTitleMaxBytes)) return false;
  // routeType may be left out, but a null one is present and fails the word check. The link below
  // follows the same rule, because null is not an object.
  if (const json* type = member(route, "routeType"); type != nullptr && !is_text_one_of(type, kRouteTypes)) {
    return false;
  }
  if (const json* link = member(route, "link"); link != nullptr && !validate_route_link(*link)) return false;
  const json* locations = member(route, "locations");
  return locations != nullptr && locations->is_array() && validate_route_locations(*locations);
}

bool validate_route_locations(const json& locations) {
  // Between 1 and 100 locations; the count is tested before any location is read.
  if (!locations.is_array() || locations.empty() || locations.size() > kRouteLocationsMax) return false;
  return std::all_of(locations.begin(), locations.end(), [](const json& location) {
    return location.is_object() && is_optional_reference(location, "entityRef") &&
           is_optional_reference(location, "mapRef", "map") &&
           has_clean_text_field(location, "id", kLocationIdMaxBytes) &&
           has_clean_text_field(location, "mapKey", kMapKeyMaxBytes);
  });
}

bool validate_route_link(const json& link) {
  if (!link.is_object()) return false;
  if (!has_clean_text_field(link, "profileId", kRouteLinkIdMaxBytes)) return false;
  if (!has_clean_text_field(link, "ownerId", kRouteLinkIdMaxBytes)) return false;
  const json* kind = member(link, "kind");
  if (kind == nullptr || !kind->is_string()) return false;
  const std::string_view word = text_of(*kind);
  if (word == "task" || word == "target") return true;
  // Only a material link must carry a materialId; for "task" and "target" that member is not
  // looked at.
  if (word == "material") return has_clean_text_field(link, "materialId", kRouteLinkIdMaxBytes);
  return false;
}

bool validate_simulator(const json& simulator, std::string_view website_origin) {
  if (!simulator.is_object()) return false;
  if (!has_clean_text_field(simulator, "id", kSimulatorIdMaxBytes)) return false;
  if (!has_clean_text_field(simulator, "title", kSimulatorTitleMaxBytes)) return false;
  const json* ref = member(simulator, "entityRef");
  // Unlike the optional references of pins and routes, this one is required: absent and null both
  // fail, and so does a valid reference of another kind.
  if (ref == nullptr || !validate_entity_ref(*ref, "simulator")) return false;
  const json* url = member(simulator, "url");
  // Only whether parsing succeeded is used here; the normalised address is dropped and the record
  // keeps the url as sent.
  if (url == nullptr || !url->is_string() || !validate_simulator_url(text_of(*url), website_origin)) return false;
  const json* path = member(simulator, "path");
  if (path == nullptr || !path->is_string() || !validate_simulator_link(text_of(*path))) return false;
  return validate_board_preview(simulator);
}

bool validate_simulator_link(std::string_view text) {
  // The prefix is itself 12 bytes, so the lower bound admits the bare "/simulators/". A longer
  // text than 1000 bytes with this prefix falls through and is refused there, since a share link
  // begins differently.
  if (text.size() >= kSimulatorPathMinBytes && text.size() <= kSimulatorPathMaxBytes &&
      text.starts_with(kSimulatorsPrefix)) {
    return true;
  }
  return is_share_link(text);
}

bool validate_board_preview(const json& simulator) {
  // Every member below is optional, so without this test a non-object would pass as a simulator
  // with no preview.
  if (!simulator.is_object()) return false;
  if (const json* nodes = member(simulator, "previewNodes"); nodes != nullptr) {
    if (!nodes->is_array() || nodes->size() > kPreviewNodesMax) return false;
    if (!std::all_of(nodes->begin(), nodes->end(), validate_preview_node)) return false;
  }
  return is_absent_or_clean_text(simulator, "profileName", kProfileNameMaxBytes) &&
         is_absent_or_clean_text(simulator, "boardId", kBoardIdMaxBytes) &&
         is_absent_or_clean_text(simulator, "boardName", kBoardNameMaxBytes);
}

}  // namespace hollet::bridge
