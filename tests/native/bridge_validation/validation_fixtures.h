// Valid records as the website sends them (parsed from JSON text, so numbers carry the kinds the
// wire gives them) and helpers that change one member, for tables of "this one change refuses".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::bridge::testing {

using nlohmann::json;

inline constexpr std::string_view kOrigin = "https://norvessa.example";

inline json J(std::string_view text) { return json::parse(text); }

// One row of a validity table: what changed, the value and whether the check accepts it.
struct Case {
  std::string label;
  json value;
  bool valid;
};

// A copy of `base` with the member at the JSON pointer set to `value` (parsed JSON text), or
// removed when `value` is none.
inline json with(json base, const std::string& pointer, std::optional<std::string_view> value) {
  const json::json_pointer at(pointer);
  if (value) {
    base[at] = json::parse(*value);
  } else {
    base[at.parent_pointer()].erase(at.back());
  }
  return base;
}

inline std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A JSON string literal of `bytes` ASCII letters.
inline std::string text_of_bytes(std::size_t bytes) { return "\"" + std::string(bytes, 'a') + "\""; }

inline json entity_ref(std::string_view kind = "item") {
  json ref = J(R"({"schemaVersion":1,"kind":"item","id":"i","region":"kr","patchVersion":"p"})");
  ref["kind"] = kind;
  return ref;
}

inline json simulator() {
  return J(R"({
    "id": "sim-1", "title": "Crit build", "type": "class", "class": "mage",
    "entityRef": {"schemaVersion":1,"kind":"simulator","id":"sim-1","region":"global","patchVersion":"2.4"},
    "url": "https://norvessa.example/simulators/abc",
    "path": "/simulators/abc",
    "previewNodes": [{"cell":0,"grade":"none","selected":false},{"cell":224,"grade":"unique","selected":true}],
    "profileName": "Aria", "boardId": "board-7", "boardName": "Main board"
  })");
}

inline json map_route() {
  return J(R"({
    "id": "route-1", "title": "Boss run", "routeType": "boss",
    "link": {"profileId": "aria", "ownerId": "target-1", "kind": "material", "materialId": "ore"},
    "locations": [
      {"id": "loc-1", "mapKey": "forest",
       "entityRef": {"schemaVersion":1,"kind":"monster","id":"m","region":"tw","patchVersion":"1"},
       "mapRef": {"schemaVersion":1,"kind":"map","id":"forest","region":"tw","patchVersion":"1"}}
    ]
  })");
}

inline json material(std::string_view id, std::optional<json> children = std::nullopt) {
  json node = J(R"({"name":"Ore","current":0,"total":3})");
  node["id"] = id;
  if (children) node["children"] = *children;
  return node;
}

inline json target() {
  return J(R"({
    "id": "target-1", "title": "Sword",
    "entityRef": {"schemaVersion":1,"kind":"target","id":"t-1","region":"kr","patchVersion":"1"},
    "subjectRef": {"schemaVersion":1,"kind":"item","id":"sword-9","region":"kr","patchVersion":"1"},
    "acquisition": {"status":"available","confidence":"matched","kind":"crafting","name":"Smith",
                    "detail":"Craft at the smith","dataSource":"catalogue","mapQuery":"smith",
                    "path":"/items/sword-9"},
    "materials": [{"id":"m1","name":"Ore","current":1,"total":3,
                   "itemRef":{"schemaVersion":1,"kind":"item","id":"ore","region":"kr","patchVersion":"1"},
                   "children":[{"id":"m2","name":"Dust","current":0,"total":999999}]}],
    "buildSync": {"schemaVersion":1,"itemId":"sword-9","itemName":"Sword","grade":"legend",
                  "classKeys":["mage","mage"],"fixedStats":{"attack":120,"crit":-3.5},
                  "soulSlots":3,"maxEnchantLevel":null,"maxBreakthroughLevel":100,"slotKey":"weapon"}
  })");
}

}  // namespace hollet::bridge::testing
