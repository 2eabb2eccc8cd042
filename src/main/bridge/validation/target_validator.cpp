// The "add-target" record check. The material walk carries one node counter for the whole tree
// and refuses a list before reading it when it is too wide or too deep, so the work is bounded by
// 100 nodes and five levels whatever the website sends.
#include "main/bridge/validation/target_validator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "main/bridge/validation/json_access.h"
#include "main/bridge/validation/record_validators.h"

namespace hollet::bridge {
namespace {

using detail::is_one_of;
using detail::member;
using detail::text_of;
using nlohmann::json;

// The array size has to match the number of words. With a larger size the spare entries would be
// empty string_views, so the list would also hold the empty text as a word.
constexpr std::array<std::string_view, 6> kTaskKinds = {"quest",   "crafting", "dungeon",
                                                        "monster", "general",  "unknown"};
constexpr std::array<std::string_view, 7> kItemGrades = {"rare",   "epic",   "common", "legend",
                                                         "unique", "heroic", "mythic"};
constexpr std::array<std::string_view, 20> kEquipmentSlots = {
    "weapon", "guard", "helm",     "top",    "pauldrons", "gloves", "legs",  "shoes", "earring",    "necklace",
    "ring",   "belt",  "bracelet", "amulet", "pendant",   "brooch", "wings", "cloak", "arcanaDice", "arcanaLantern"};

// These limits count bytes of UTF-8, not characters: 100 bytes hold 100 ASCII letters but only 33
// characters of three bytes each.
constexpr std::size_t kAcquisitionNameMaxBytes = 100;
constexpr std::size_t kAcquisitionDetailMaxBytes = 240;
constexpr std::size_t kAcquisitionDataSourceMaxBytes = 120;
constexpr std::size_t kAcquisitionMapQueryMaxBytes = 100;
constexpr std::size_t kMaterialIdMaxBytes = 100;
constexpr std::size_t kMaterialNameMaxBytes = 60;
// Caps `total` directly and `current` indirectly, because a node whose `current` exceeds its
// `total` is refused.
constexpr std::uint64_t kMaterialTotalMax = 999'999;
constexpr std::size_t kBuildItemIdMaxBytes = 80;
constexpr std::size_t kBuildItemNameMaxBytes = 90;
constexpr std::size_t kClassKeysMax = 12;
constexpr std::size_t kClassKeyMaxBytes = 30;
constexpr std::size_t kFixedStatsMaxMembers = 40;
// Compared with the absolute value and inclusive, so both 1000000 and -1000000 still pass.
constexpr double kFixedStatMaxMagnitude = 1'000'000.0;
constexpr std::uint64_t kSoulSlotsMax = 20;
constexpr std::uint64_t kMaxEnchantLevelMax = 100;
constexpr std::uint64_t kMaxBreakthroughLevelMax = 100;

// Takes the pointer straight from member(), so an absent member and a value of another type both
// fail before `accepts` runs. The word checks and validate_site_path can therefore assume they are
// given a text.
bool is_text_where(const json* value, bool (*accepts)(std::string_view)) {
  return value != nullptr && value->is_string() && accepts(text_of(*value));
}

// Present, and null or an unsigned integer not above `max`.
bool is_null_or_bounded_unsigned(const json& object, std::string_view name, std::uint64_t max) {
  // A null pointer means the member is absent, which is not the same as a JSON null. For
  // "soulSlots" with its limit of 20, null and 20 pass, while 21 and a missing member fail.
  const json* value = member(object, name);
  if (value == nullptr) return false;
  return value->is_null() || (is_unsigned_integer(*value) && value->get<std::uint64_t>() <= max);
}

// Call this only after is_unsigned_integer has accepted the value. The library's get() would turn
// -1 into a huge number and throw on a text.
std::uint64_t unsigned_of(const json& value) { return value.get<std::uint64_t>(); }

// Every member read here is required except `mapQuery`. The cheap word checks come first, then the
// texts, and the site path decides last.
bool validate_acquisition(const json& acquisition) {
  const json* status = member(acquisition, "status");
  const json* confidence = member(acquisition, "confidence");
  if (status == nullptr || confidence == nullptr || !status->is_string() || !confidence->is_string()) return false;
  const std::string_view s = text_of(*status);
  const std::string_view c = text_of(*confidence);
  // The two words are judged as a pair, not one by one: "available" goes with "matched" or
  // "indexed", and "unavailable" only with itself. So "available" with "unavailable" fails
  // although each word is known.
  const bool known_pair =
      (s == "available" && (c == "matched" || c == "indexed")) || (s == "unavailable" && c == "unavailable");
  if (!known_pair) return false;
  if (!is_text_where(member(acquisition, "kind"), is_task_kind)) return false;
  if (!has_clean_text_field(acquisition, "name", kAcquisitionNameMaxBytes) ||
      !has_clean_text_field(acquisition, "detail", kAcquisitionDetailMaxBytes) ||
      !has_clean_text_field(acquisition, "dataSource", kAcquisitionDataSourceMaxBytes)) {
    return false;
  }
  // A missing `mapQuery` passes, but one that is present has to meet the same kind of text check
  // as the members above.
  if (member(acquisition, "mapQuery") != nullptr &&
      !has_clean_text_field(acquisition, "mapQuery", kAcquisitionMapQueryMaxBytes)) {
    return false;
  }
  return is_text_where(member(acquisition, "path"), validate_site_path);
}

// Takes a pointer so that an absent "fixedStats" is refused here; an empty object passes. The
// member count is tested before the loop, which bounds the work to 40 entries.
bool validate_fixed_stats(const json* stats) {
  if (stats == nullptr || !stats->is_object() || stats->size() > kFixedStatsMaxMembers) return false;
  for (const auto& [name, value] : stats->items()) {
    if (!is_one_of(std::string_view(name), kEquipmentStatNames) || !value.is_number()) return false;
    const double number = value.get<double>();
    // The finite test is needed beside the limit: comparing NaN with anything gives false, so NaN
    // would get past the magnitude test alone.
    if (!std::isfinite(number) || std::fabs(number) > kFixedStatMaxMagnitude) return false;
  }
  return true;
}

// Needs the enclosing target as well as the equipment data, because the item id is compared with
// the id inside the target's `subjectRef`. Only schema version 1 is accepted, so a new layout
// needs a change here before its records can pass.
bool validate_build_sync(const json& build, const json& target) {
  if (!build.is_object()) return false;
  const json* schema = member(build, "schemaVersion");
  if (schema == nullptr || !is_unsigned_integer(*schema) || unsigned_of(*schema) != 1) return false;
  const json* item_id = member(build, "itemId");
  if (item_id == nullptr || !item_id->is_string()) return false;
  if (!is_clean_text(text_of(*item_id), kBuildItemIdMaxBytes)) return false;
  // The equipment data must describe the target's own subject.
  const json* subject = member(target, "subjectRef");
  // A target without `subjectRef` leaves this pointer null and fails on the next line. The
  // reference is thus compulsory as soon as "buildSync" is present. The comparison is exact, so
  // ids differing only in letter case do not match.
  const json* subject_id = subject == nullptr ? nullptr : member(*subject, "id");
  if (subject_id == nullptr || !subject_id->is_string() || text_of(*subject_id) != text_of(*item_id)) return false;
  if (!has_clean_text_field(build, "itemName", kBuildItemNameMaxBytes)) return false;
  if (!is_text_where(member(build, "grade"), is_item_grade)) return false;
  const json* class_keys = member(build, "classKeys");
  if (class_keys == nullptr || !validate_class_keys(*class_keys)) return false;
  if (!validate_fixed_stats(member(build, "fixedStats"))) return false;
  // These three members may be null but may not be left out.
  if (!is_null_or_bounded_unsigned(build, "soulSlots", kSoulSlotsMax)) return false;
  if (!is_null_or_bounded_unsigned(build, "maxEnchantLevel", kMaxEnchantLevelMax)) return false;
  if (!is_null_or_bounded_unsigned(build, "maxBreakthroughLevel", kMaxBreakthroughLevelMax)) return false;
  return is_text_where(member(build, "slotKey"), is_equipment_slot);
}

// Works in mutual recursion with validate_material_tree: the list function counts and limits, this
// one checks a single node and hands its children back. Both pass on the same `counter` reference,
// so siblings and descendants draw on one budget.
bool validate_material_node(const json& node, std::size_t level, std::size_t& counter) {
  if (!node.is_object()) return false;
  if (!has_clean_text_field(node, "id", kMaterialIdMaxBytes)) return false;
  if (!has_clean_text_field(node, "name", kMaterialNameMaxBytes)) return false;
  const json* current = member(node, "current");
  const json* total = member(node, "total");
  if (current == nullptr || total == nullptr || !is_unsigned_integer(*current) || !is_unsigned_integer(*total)) {
    return false;
  }
  if (!is_optional_reference(node, "itemRef", "item")) return false;
  // Together with the next line this gives 1 <= total <= 999999 and 0 <= current <= total. So 0 of
  // 1 and 3 of 3 pass, while 0 of 0 and 5 of 3 fail. Both values were confirmed as unsigned
  // integers above, which unsigned_of relies on.
  if (unsigned_of(*current) > unsigned_of(*total)) return false;
  if (unsigned_of(*total) < 1 || unsigned_of(*total) > kMaterialTotalMax) return false;
  const json* children = member(node, "children");
  if (children == nullptr) return true;
  // A leaf leaves `children` out; an empty array is refused, so a node without children has one
  // form only.
  if (!children->is_array() || children->empty()) return false;
  return validate_material_tree(*children, level + 1, counter);
}

}  // namespace

// These three have the plain function signature that is_text_where expects, which lets the
// validators above pass them by name.
bool is_item_grade(std::string_view word) { return is_one_of(word, kItemGrades); }
bool is_equipment_slot(std::string_view word) { return is_one_of(word, kEquipmentSlots); }
bool is_task_kind(std::string_view word) { return is_one_of(word, kTaskKinds); }

// An empty array passes, since all_of is true for no elements. Repeated keys are not compared with
// each other.
bool validate_class_keys(const json& class_keys) {
  if (!class_keys.is_array() || class_keys.size() > kClassKeysMax) return false;
  return std::all_of(class_keys.begin(), class_keys.end(),
                     [](const json& key) { return key.is_string() && is_clean_text(text_of(key), kClassKeyMaxBytes); });
}

// Levels count from 0, so lists at levels 0 to 4 are read and a `children` list at level 5 is
// refused whatever it holds. The width limit is per list and the counter is per tree: 20 roots
// with 4 children each make exactly 100 nodes and pass, and one more child anywhere fails.
bool validate_material_tree(const json& list, std::size_t level, std::size_t& counter) {
  if (!list.is_array() || level >= kMaterialTreeMaxLevels || list.size() > kMaterialListMaxNodes) return false;
  for (const json& node : list) {
    // Counted before the node is read, depth first, so the 101st node fails even when valid.
    if (++counter > kMaterialTreeMaxNodes) return false;
    if (!validate_material_node(node, level, counter)) return false;
  }
  return true;
}

// The acquisition, materials and equipment data are checked only when present, and the first
// failure ends the check.
bool validate_tracked_target(const json& target) {
  if (!target.is_object()) return false;
  if (!is_optional_reference(target, "entityRef", "target")) return false;
  if (!is_optional_reference(target, "subjectRef")) return false;
  if (const json* acquisition = member(target, "acquisition");
      acquisition != nullptr && !validate_acquisition(*acquisition)) {
    return false;
  }
  if (const json* materials = member(target, "materials"); materials != nullptr) {
    // Starts afresh for each target, so the nodes of one target never use up the budget of
    // another.
    std::size_t counter = 0;
    if (!materials->is_array() || !validate_material_tree(*materials, 0, counter)) return false;
  }
  // Checked last because validate_build_sync looks inside `subjectRef`, which has passed its own
  // reference check by this point.
  const json* build = member(target, "buildSync");
  return build == nullptr || validate_build_sync(*build, target);
}

}  // namespace hollet::bridge
