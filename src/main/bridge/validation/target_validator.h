// The check of a whole tracked Target sent with "add-target": its references, where it can be
// obtained, its material tree (bounded in width, depth and total size) and its equipment data,
// which must name the target's own subject and hold only known stat names with bounded values.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::bridge {

inline constexpr std::size_t kMaterialListMaxNodes = 20;
inline constexpr std::size_t kMaterialTreeMaxLevels = 5;
inline constexpr std::size_t kMaterialTreeMaxNodes = 100;
// The stat names equipment data may carry in "fixedStats".
inline constexpr std::array<std::string_view, 26> kEquipmentStatNames = {"hp",
                                                                         "crit",
                                                                         "maxHp",
                                                                         "block",
                                                                         "attack",
                                                                         "impact",
                                                                         "potency",
                                                                         "defense",
                                                                         "perfect",
                                                                         "accuracy",
                                                                         "multiHit",
                                                                         "pveDamage",
                                                                         "pvpDamage",
                                                                         "resonance",
                                                                         "critDamage",
                                                                         "skillLevel",
                                                                         "attackBoost",
                                                                         "combatSpeed",
                                                                         "weaponDamage",
                                                                         "healingBoost",
                                                                         "defenseBoost",
                                                                         "movementSpeed",
                                                                         "pveResistance",
                                                                         "pvpResistance",
                                                                         "damageResistance",
                                                                         "damageAmplification"};

bool validate_tracked_target(const nlohmann::json& target);
// `counter` is shared by the whole tree of one target and starts at 0.
bool validate_material_tree(const nlohmann::json& list, std::size_t level, std::size_t& counter);
bool validate_class_keys(const nlohmann::json& class_keys);
bool is_item_grade(std::string_view word);
bool is_equipment_slot(std::string_view word);
bool is_task_kind(std::string_view word);

}  // namespace hollet::bridge
