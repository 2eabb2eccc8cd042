// The tracked-target check: references, acquisition, the bounded material tree and the
// equipment data tied to the target's subject.
#include "main/bridge/validation/target_validator.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "validation_fixtures.h"

namespace hollet::bridge {
namespace {

using namespace testing;

// Runs a table through validate_tracked_target. A mismatch is reported by its label and the loop
// goes on, so one run shows all rows that disagree.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(validate_tracked_target(c.value), c.valid) << c.label;
}

// Every part of a target is optional, as the empty object shows, but a part that is present has to
// be valid. A null entityRef counts as absent, a null acquisition does not.
TEST(TrackedTarget, ChecksReferencesAndAcquisition) {
  const json t = target();
  // Status and confidence are judged as a pair: "available" goes with matched or indexed,
  // "unavailable" only with unavailable. That is why the valid unavailable row has to change both
  // members, while changing just one of them is refused. Inside an acquisition, path is required
  // and mapQuery may be left out.
  expect_cases({
      {"full valid target", t, true},
      {"empty object", J("{}"), true},
      {"not an object", J("[]"), false},
      {"entityRef null", with(t, "/entityRef", "null"), true},
      {"entityRef of kind item", with(t, "/entityRef/kind", R"("item")"), false},
      {"subjectRef of kind pet", with(t, "/subjectRef/kind", R"("pet")"), true},
      {"subjectRef broken", with(t, "/subjectRef/schemaVersion", "2"), false},
      {"acquisition null", with(t, "/acquisition", "null"), false},
      {"acquisition text", with(t, "/acquisition", R"("smith")"), false},
      {"available/indexed", with(t, "/acquisition/confidence", R"("indexed")"), true},
      {"available/unavailable", with(t, "/acquisition/confidence", R"("unavailable")"), false},
      {"unavailable/matched", with(t, "/acquisition/status", R"("unavailable")"), false},
      {"unavailable/unavailable",
       with(with(t, "/acquisition/status", R"("unavailable")"), "/acquisition/confidence", R"("unavailable")"), true},
      {"no confidence", with(t, "/acquisition/confidence", std::nullopt), false},
      {"kind general", with(t, "/acquisition/kind", R"("general")"), true},
      {"kind shop", with(t, "/acquisition/kind", R"("shop")"), false},
      {"name 101 bytes", with(t, "/acquisition/name", text_of_bytes(101)), false},
      {"detail empty", with(t, "/acquisition/detail", R"("")"), false},
      {"detail 240 bytes", with(t, "/acquisition/detail", text_of_bytes(240)), true},
      {"dataSource empty", with(t, "/acquisition/dataSource", R"("")"), false},
      {"no mapQuery", with(t, "/acquisition/mapQuery", std::nullopt), true},
      {"mapQuery null", with(t, "/acquisition/mapQuery", "null"), false},
      {"path with two slashes", with(t, "/acquisition/path", R"("//evil.example/x")"), false},
      {"no path", with(t, "/acquisition/path", std::nullopt), false},
  });
}

// A chain of `levels` lists, each holding one node.
json chain(std::size_t levels) {
  // The chain grows from the inside out: the leaf is the first level and each pass wraps the
  // result in a new parent. With 3 levels this gives n2, then n1, then leaf. The loop starts at 1
  // because the leaf already counts.
  json node = material("leaf");
  for (std::size_t i = 1; i < levels; ++i) node = material("n" + std::to_string(i), json::array({node}));
  // The array is spelled out because bare braces around a single json value do not reliably make a
  // list of one.
  return json::array({node});
}

// `count` nodes in a tree two levels deep: up to 20 roots, the rest spread over their children,
// so that only the total can refuse it.
json tree_of(std::size_t count) {
  json list = json::array();
  // A list may hold 20 nodes at most, so the roots stop there and the rest has to go one level
  // down.
  const std::size_t roots = std::min<std::size_t>(count, 20);
  for (std::size_t i = 0; i < roots; ++i) list.push_back(material("r" + std::to_string(i)));
  // The remainder deals the children out in turn. For 100 nodes each of the 20 roots gets 4; for
  // 101 the last one goes to root 0, which then has 5, still far below the limit for a list. With
  // a count of 0 this loop does not run, so there is no division by zero. push_back makes the
  // array on the first child, and a root without children keeps no empty list, which would be
  // refused.
  for (std::size_t i = roots; i < count; ++i) list[i % roots]["children"].push_back(material("c" + std::to_string(i)));
  return list;
}

// Three limits hold at once: 20 nodes in a list, five levels, and 100 nodes in the whole tree.
// Each oversized tree breaks just one of them. The chain of six levels, for example, has only 6
// nodes, and 21 nodes in one list stay far below 100.
TEST(TrackedTarget, BoundsTheMaterialTree) {
  const json t = target();
  // Replaces the whole list in a copy of the target, so the nodes that the fixture brings along do
  // not count towards the limits.
  const auto with_materials = [&](const json& materials) {
    json copy = t;
    copy["materials"] = materials;
    return copy;
  };
  json twenty = json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back(material("c" + std::to_string(i)));
  // One more node is the only difference from the accepted list. Both lists serve twice, at the
  // top and as children, because the limit is the same at each place.
  json twenty_one = twenty;
  twenty_one.push_back(material("c20"));

  // An empty list is fine for materials but not for children, where a node without any has to
  // leave the member out. Both numbers have to be integers, with total from 1 to 999999 and
  // current from 0 up to total. The row with total 0 sets current to 0 as well, so that it cannot
  // fail merely because current is above total.
  expect_cases({
      {"materials empty", with(t, "/materials", "[]"), true},
      {"materials null", with(t, "/materials", "null"), false},
      {"materials object", with(t, "/materials", "{}"), false},
      {"current above total", with(with(t, "/materials/0/current", "5"), "/materials/0/total", "4"), false},
      {"total 0", with(with(t, "/materials/0/current", "0"), "/materials/0/total", "0"), false},
      {"total 1000000", with(t, "/materials/0/total", "1000000"), false},
      {"current 0 of 999999", with(with(t, "/materials/0/current", "0"), "/materials/0/total", "999999"), true},
      {"total 2.0", with(t, "/materials/0/total", "2.0"), false},
      {"current -1", with(t, "/materials/0/current", "-1"), false},
      {"no current", with(t, "/materials/0/current", std::nullopt), false},
      {"name 61 bytes", with(t, "/materials/0/name", text_of_bytes(61)), false},
      {"id 100 bytes", with(t, "/materials/0/id", text_of_bytes(100)), true},
      {"itemRef of kind quest", with(t, "/materials/0/itemRef/kind", R"("quest")"), false},
      {"itemRef null", with(t, "/materials/0/itemRef", "null"), true},
      {"children empty", with(t, "/materials/0/children", "[]"), false},
      {"children null", with(t, "/materials/0/children", "null"), false},
      {"node not an object", with(t, "/materials/1", "3"), false},
      {"invalid grandchild", with(t, "/materials/0/children/0/total", "0"), false},
      {"20 in one list", with_materials(twenty), true},
      {"21 in one list", with_materials(twenty_one), false},
      {"20 children", with_materials(json::array({material("p", twenty)})), true},
      {"21 children", with_materials(json::array({material("p", twenty_one)})), false},
      {"five levels", with_materials(chain(5)), true},
      {"six levels", with_materials(chain(6)), false},
      {"100 nodes", with_materials(tree_of(100)), true},
      {"101 nodes", with_materials(tree_of(101)), false},
  });
}

// Equipment data is only valid together with a subjectRef whose id equals itemId, case included. A
// target without buildSync does without a subjectRef, but once buildSync is there, a missing or
// null subjectRef is refused.
TEST(TrackedTarget, PinsEquipmentDataToTheSubject) {
  const json t = target();
  // Holds all 26 accepted stat names at once. The names are matched with their case, so a name
  // changed in the validator alone makes the row that uses this object fail.
  json all_stats = json::object();
  for (const char* key : {"hp",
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
                          "damageAmplification"}) {
    all_stats[key] = 1;
  }
  // The number in each name keeps the keys distinct; an object holds a key only once, so equal
  // names would leave a single member.
  json forty_one = json::object();
  for (int i = 0; i < 41; ++i) forty_one["unknown" + std::to_string(i)] = 1;
  // Class keys may repeat, as the accepted row with twelve equal keys shows, so this list is
  // refused for its length alone.
  json thirteen_keys = json::array();
  for (int i = 0; i < 13; ++i) thirteen_keys.push_back("k");

  // In the row with an itemId of 81 bytes the subject id changes too. The two still match, and a
  // reference may have an id of up to 120 bytes, so only the shorter limit on itemId can refuse
  // it. For soulSlots and maxEnchantLevel null is a valid value but the member has to be present,
  // the reverse of mapQuery above. Stats run from -1000000 to 1000000 with both ends included,
  // soulSlots from 0 to 20.
  expect_cases({
      {"buildSync null", with(t, "/buildSync", "null"), false},
      {"no buildSync", with(t, "/buildSync", std::nullopt), true},
      {"schemaVersion 2", with(t, "/buildSync/schemaVersion", "2"), false},
      {"itemId differs in case", with(t, "/buildSync/itemId", R"("Sword-9")"), false},
      {"no subjectRef", with(t, "/subjectRef", std::nullopt), false},
      {"subjectRef null", with(t, "/subjectRef", "null"), false},
      {"itemId 81 bytes", with(with(t, "/buildSync/itemId", text_of_bytes(81)), "/subjectRef/id", text_of_bytes(81)),
       false},
      {"itemName 91 bytes", with(t, "/buildSync/itemName", text_of_bytes(91)), false},
      {"grade mythic", with(t, "/buildSync/grade", R"("mythic")"), true},
      {"grade Legend", with(t, "/buildSync/grade", R"("Legend")"), false},
      {"no fixedStats", with(t, "/buildSync/fixedStats", std::nullopt), false},
      {"fixedStats array", with(t, "/buildSync/fixedStats", "[]"), false},
      {"fixedStats null", with(t, "/buildSync/fixedStats", "null"), false},
      {"fixedStats empty", with(t, "/buildSync/fixedStats", "{}"), true},
      {"all 26 stats", with(t, "/buildSync/fixedStats", all_stats.dump()), true},
      {"unknown stat", with(t, "/buildSync/fixedStats/speed", "1"), false},
      {"stat in other case", with(t, "/buildSync/fixedStats", R"({"Attack":1})"), false},
      {"41 members", with(t, "/buildSync/fixedStats", forty_one.dump()), false},
      {"stat 1000000", with(t, "/buildSync/fixedStats/hp", "1000000"), true},
      {"stat -1000000", with(t, "/buildSync/fixedStats/hp", "-1000000"), true},
      {"stat 1000000.5", with(t, "/buildSync/fixedStats/hp", "1000000.5"), false},
      {"stat -1000000.5", with(t, "/buildSync/fixedStats/hp", "-1000000.5"), false},
      {"stat 1e7", with(t, "/buildSync/fixedStats/hp", "1e7"), false},
      {"stat text", with(t, "/buildSync/fixedStats/hp", R"("5")"), false},
      {"stat null", with(t, "/buildSync/fixedStats/hp", "null"), false},
      {"soulSlots 20", with(t, "/buildSync/soulSlots", "20"), true},
      {"soulSlots 21", with(t, "/buildSync/soulSlots", "21"), false},
      {"soulSlots -1", with(t, "/buildSync/soulSlots", "-1"), false},
      {"soulSlots 2.0", with(t, "/buildSync/soulSlots", "2.0"), false},
      {"soulSlots null", with(t, "/buildSync/soulSlots", "null"), true},
      {"soulSlots absent", with(t, "/buildSync/soulSlots", std::nullopt), false},
      {"maxEnchantLevel 100", with(t, "/buildSync/maxEnchantLevel", "100"), true},
      {"maxEnchantLevel 101", with(t, "/buildSync/maxEnchantLevel", "101"), false},
      {"maxEnchantLevel absent", with(t, "/buildSync/maxEnchantLevel", std::nullopt), false},
      {"maxBreakthroughLevel 101", with(t, "/buildSync/maxBreakthroughLevel", "101"), false},
      {"maxBreakthroughLevel null", with(t, "/buildSync/maxBreakthroughLevel", "null"), true},
      {"12 class keys", with(t, "/buildSync/classKeys", json(std::vector<std::string>(12, "k")).dump()), true},
      {"13 class keys", with(t, "/buildSync/classKeys", thirteen_keys.dump()), false},
      {"class key 31 bytes", with(t, "/buildSync/classKeys/0", text_of_bytes(31)), false},
      {"class key empty", with(t, "/buildSync/classKeys/0", R"("")"), false},
      {"class keys empty", with(t, "/buildSync/classKeys", "[]"), true},
      {"no classKeys", with(t, "/buildSync/classKeys", std::nullopt), false},
      {"slotKey arcanaDice", with(t, "/buildSync/slotKey", R"("arcanaDice")"), true},
      {"slotKey arcanadice", with(t, "/buildSync/slotKey", R"("arcanadice")"), false},
      {"no slotKey", with(t, "/buildSync/slotKey", std::nullopt), false},
  });
}

}  // namespace
}  // namespace hollet::bridge
