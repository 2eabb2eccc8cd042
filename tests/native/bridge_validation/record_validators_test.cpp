// Entity references, clean text, map pins and routes, simulators: each table starts from a valid
// record and changes one member.
#include "main/bridge/validation/record_validators.h"

#include <gtest/gtest.h>

#include "validation_fixtures.h"

namespace hollet::bridge {
namespace {

using namespace testing;

// Text is clean when it is not empty, fits the limit in bytes, is well-formed UTF-8 and holds no
// control character. The refused control and encoding rows all stay below their limit, so length
// cannot be what refuses them.
TEST(CleanText, CountsUtf8BytesAndRefusesControlCharacters) {
  // Three bytes for one character tell a byte count from a character count: 40 copies make 120
  // bytes and just fit, while 41 copies make 123 bytes and fail a limit of 120.
  const std::string three_byte = "\xE2\x82\xAC";  // U+20AC
  // The long rows put the odd byte after 7, 8, 15, 16 or 17 plain letters, so a check that reads
  // several bytes at a time is tried on both sides of an 8 or 16 byte edge. A hex escape takes in
  // every hex digit after it, so the letter that follows one must lie outside a to f. The row with
  // a zero byte passes its length of 3, because the string would otherwise end at that byte and be
  // just "a".
  const struct {
    std::string text;
    std::size_t max;
    bool clean;
  } cases[] = {
      {"", 5, false},
      {"a", 1, true},
      {"abcde", 5, true},
      {"abcdef", 5, false},
      {repeat(three_byte, 40), 120, true},
      {repeat(three_byte, 41), 120, false},
      {"a\tb", 10, false},
      {"a\x1F", 10, false},
      {"a\x20", 10, true},
      // Controls and non-ASCII behind a run of plain ASCII, wherever the run is cut.
      {"abcdefgh\x1Fijklmnop", 20, false},
      {"abcdefghijklmno\x7F", 20, false},
      {"abcdefghijklmnop\xC2\x85", 30, false},
      {"abcdefghijklmnopq\xC2\xA0rstuvwxyz", 30, true},
      {"abcdefg\xC2", 30, false},
      {"  !~abcd}|{`_^]", 20, true},
      {std::string("a\0b", 3), 10, false},
      {"a\x7F", 10, false},
      {"a\xC2\x85", 10, false},  // U+0085 NEL
      {"a\xC2\x9F", 10, false},  // U+009F
      {"a\xC2\xA0", 10, true},   // U+00A0 is no control character
      {"\xF0\x9F\x98\x80", 4, true},
      {"\xC2", 10, false},          // truncated sequence
      {"\xED\xA0\x80", 10, false},  // encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_clean_text(c.text, c.max), c.clean) << json(c.text).dump(-1, ' ', true) << " max " << c.max;
  }
}

// One leading slash is required, and a second one right behind it is refused because a browser
// would read a host there. Double slashes further on are fine, and so is a tab, which clean text
// does not allow. The slash counts towards the limit: 1 + 499 bytes pass, 1 + 500 do not.
TEST(SitePath, AcceptsSiteRelativePathsUpTo500Bytes) {
  const struct {
    std::string path;
    bool valid;
  } cases[] = {
      {"/", true},     {"", false},     {"//evil.example", false},           {"relative", false},
      {"/a\tb", true}, {"/x//y", true}, {"/" + std::string(499, 'a'), true}, {"/" + std::string(500, 'a'), false}};
  for (const auto& c : cases) EXPECT_EQ(validate_site_path(c.path), c.valid) << c.path;
}

TEST(EntityRef, RequiresEveryMemberWithExactWords) {
  // The base record stays const and each row works on its own changed copy, so a refusal can only
  // come from the member named in that row.
  const json ref = entity_ref("item");
  // Replacement values are JSON text, which lets a row change the type as well as the value: 1.0
  // is read as a floating-point number and "1" in quotes as a string, and neither passes for the
  // integer 1. The length rows come in pairs around a limit, 120 and 121 bytes for id, 48 and 49
  // for patchVersion.
  const std::vector<Case> cases = {
      {"valid", ref, true},
      {"extra members", with(ref, "/extra", R"({"x":[1]})"), true},
      {"no schemaVersion", with(ref, "/schemaVersion", std::nullopt), false},
      {"schemaVersion 1.0", with(ref, "/schemaVersion", "1.0"), false},
      {"schemaVersion 2", with(ref, "/schemaVersion", "2"), false},
      {"schemaVersion text", with(ref, "/schemaVersion", R"("1")"), false},
      {"no kind", with(ref, "/kind", std::nullopt), false},
      {"kind capitalised", with(ref, "/kind", R"("Item")"), false},
      {"kind unknown", with(ref, "/kind", R"("weapon")"), false},
      {"no id", with(ref, "/id", std::nullopt), false},
      {"id empty", with(ref, "/id", R"("")"), false},
      {"id 120 bytes", with(ref, "/id", text_of_bytes(120)), true},
      {"id 121 bytes", with(ref, "/id", text_of_bytes(121)), false},
      {"id with tab", with(ref, "/id", R"("a\tb")"), false},
      {"id with U+0085", with(ref, "/id", R"("a\u0085")"), false},
      {"no region", with(ref, "/region", std::nullopt), false},
      {"region capitals", with(ref, "/region", R"("KR")"), false},
      {"region alias korea", with(ref, "/region", R"("korea")"), false},
      {"region alias international", with(ref, "/region", R"("international")"), false},
      {"no patchVersion", with(ref, "/patchVersion", std::nullopt), false},
      {"patchVersion empty", with(ref, "/patchVersion", R"("")"), false},
      {"patchVersion 48 bytes", with(ref, "/patchVersion", text_of_bytes(48)), true},
      {"patchVersion 49 bytes", with(ref, "/patchVersion", text_of_bytes(49)), false},
      {"not an object", J("[]"), false},
      {"null", J("null"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_entity_ref(c.value), c.valid) << c.label;

  // The optional second argument narrows the check to one kind. The same sort of reference to a
  // target is valid in the loop below, where no kind is asked for, but fails here because a map is
  // required.
  EXPECT_TRUE(validate_entity_ref(entity_ref("map"), "map"));
  EXPECT_FALSE(validate_entity_ref(entity_ref("target"), "map"));
  // These words pass when no kind is asked for. A word taken out of the validator, or spelled
  // differently there, shows up here by name.
  for (const char* kind : {"character", "build", "item", "quest", "dungeon", "monster", "npc", "gathering", "pet",
                           "map", "target", "simulator"}) {
    EXPECT_TRUE(validate_entity_ref(entity_ref(kind))) << kind;
  }
}

TEST(MapPin, ChecksLocationReferences) {
  // This pin has neither reference, so the rows below add one to a location that is valid without
  // it. An entityRef may be null or of another kind than map, but a mapRef has to be of kind map.
  // The location itself is required and has to be an object.
  const json pin = J(R"({"location":{"x":1,"y":2},"note":"camp"})");
  const std::vector<Case> cases = {
      {"bare location", pin, true},
      {"location null", with(pin, "/location", "null"), false},
      {"no location", with(pin, "/location", std::nullopt), false},
      {"location array", with(pin, "/location", "[]"), false},
      {"entityRef of any kind", with(pin, "/location/entityRef", entity_ref("npc").dump()), true},
      {"entityRef null", with(pin, "/location/entityRef", "null"), true},
      {"entityRef broken", with(pin, "/location/entityRef", "{}"), false},
      {"mapRef of kind map", with(pin, "/location/mapRef", entity_ref("map").dump()), true},
      {"mapRef of kind dungeon", with(pin, "/location/mapRef", entity_ref("dungeon").dump()), false},
      {"pin not an object", J(R"("pin")"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_map_pin(c.value), c.valid) << c.label;
}

// Fills a route with copies of one valid location, so that only their number can decide the
// result: 1 to 100 are allowed. A count of 0 leaves an empty array, which is a different case from
// a missing member.
json route_with_locations(std::size_t count) {
  json route = map_route();
  // This has to be a copy. The next line replaces the array, and a reference into the old one
  // would be left dangling.
  const json location = route["locations"][0];
  route["locations"] = json::array();
  for (std::size_t i = 0; i < count; ++i) route["locations"].push_back(location);  // repeated ids allowed
  return route;
}

// For routeType and link, absent and null differ: leaving them out is allowed, null is refused.
// The kind of the link decides whether materialId counts. A material link needs it, while a task
// link passes even with an array in its place.
TEST(MapRoute, ChecksIdentityTypeLinkAndLocations) {
  const json route = map_route();
  const std::vector<Case> cases = {
      {"valid", route, true},
      {"id 121 bytes", with(route, "/id", text_of_bytes(121)), false},
      {"no title", with(route, "/title", std::nullopt), false},
      {"title with newline", with(route, "/title", R"("a\nb")"), false},
      {"routeType absent", with(route, "/routeType", std::nullopt), true},
      {"routeType null", with(route, "/routeType", "null"), false},
      {"routeType capitalised", with(route, "/routeType", R"("Boss")"), false},
      {"routeType gathering", with(route, "/routeType", R"("gathering")"), true},
      {"link absent", with(route, "/link", std::nullopt), true},
      {"link null", with(route, "/link", "null"), false},
      {"material link without materialId", with(route, "/link/materialId", std::nullopt), false},
      {"task link with any materialId", with(with(route, "/link/kind", R"("task")"), "/link/materialId", "[1]"), true},
      {"target link", with(route, "/link/kind", R"("target")"), true},
      {"link without kind", with(route, "/link/kind", std::nullopt), false},
      {"link of another kind", with(route, "/link/kind", R"("route")"), false},
      {"link ownerId 101 bytes", with(route, "/link/ownerId", text_of_bytes(101)), false},
      {"link profileId 100 bytes", with(route, "/link/profileId", text_of_bytes(100)), true},
      {"no locations", with(route, "/locations", std::nullopt), false},
      {"locations object", with(route, "/locations", "{}"), false},
      {"0 locations", route_with_locations(0), false},
      {"100 locations", route_with_locations(100), true},
      {"101 locations", route_with_locations(101), false},
      {"location not an object", with(route, "/locations/0", R"("x")"), false},
      {"location mapKey 80 bytes", with(route, "/locations/0/mapKey", text_of_bytes(80)), true},
      {"location mapKey 81 bytes", with(route, "/locations/0/mapKey", text_of_bytes(81)), false},
      {"location without id", with(route, "/locations/0/id", std::nullopt), false},
      {"location mapRef of kind quest", with(route, "/locations/0/mapRef/kind", R"("quest")"), false},
      {"location entityRef broken", with(route, "/locations/0/entityRef/region", R"("eu")"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_map_route(c.value), c.valid) << c.label;
}

// Works like route_with_locations, but for preview nodes. Every node has cell 7, so the accepted
// list of 225 also shows that a cell may appear more than once.
json simulator_with_nodes(std::size_t count) {
  json sim = simulator();
  sim["previewNodes"] = json::array();
  for (std::size_t i = 0; i < count; ++i)
    sim["previewNodes"].push_back(J(R"({"cell":7,"grade":"rare","selected":true})"));
  return sim;
}

// The entityRef is required here and null does not stand in for it, unlike in a map pin. The
// previewNodes and boardName members may be left out but not set to null. The address is judged
// against kOrigin, which is why this validator takes a second argument.
TEST(Simulator, ChecksRecordAddressesAndPreview) {
  const json sim = simulator();
  // Node values are checked by type as well as range: cell 3.0 is refused for not being an
  // integer, and selected has to be a boolean, so 1 fails. Cells -1 and 225 lie outside the board.
  const std::vector<Case> cases = {
      {"valid", sim, true},
      {"unknown members ignored", with(sim, "/counters", R"({"a":1})"), true},
      {"title 101 bytes", with(sim, "/title", text_of_bytes(101)), false},
      {"id 120 bytes", with(sim, "/id", text_of_bytes(120)), true},
      {"no entityRef", with(sim, "/entityRef", std::nullopt), false},
      {"entityRef null", with(sim, "/entityRef", "null"), false},
      {"entityRef of kind build", with(sim, "/entityRef/kind", R"("build")"), false},
      {"no url", with(sim, "/url", std::nullopt), false},
      {"url number", with(sim, "/url", "5"), false},
      {"url on another host", with(sim, "/url", R"("https://other.example/simulators/abc")"), false},
      {"no path", with(sim, "/path", std::nullopt), false},
      {"path elsewhere", with(sim, "/path", R"("/builds/abc")"), false},
      {"no previewNodes", with(sim, "/previewNodes", std::nullopt), true},
      {"previewNodes null", with(sim, "/previewNodes", "null"), false},
      {"previewNodes object", with(sim, "/previewNodes", "{}"), false},
      {"225 preview nodes", simulator_with_nodes(225), true},
      {"226 preview nodes", simulator_with_nodes(226), false},
      {"node cell 225", with(sim, "/previewNodes/0/cell", "225"), false},
      {"node cell 3.0", with(sim, "/previewNodes/0/cell", "3.0"), false},
      {"node cell -1", with(sim, "/previewNodes/0/cell", "-1"), false},
      {"node grade epic", with(sim, "/previewNodes/0/grade", R"("epic")"), false},
      {"node selected 1", with(sim, "/previewNodes/0/selected", "1"), false},
      {"node not an object", with(sim, "/previewNodes/0", "7"), false},
      {"boardName absent", with(sim, "/boardName", std::nullopt), true},
      {"boardName empty", with(sim, "/boardName", R"("")"), false},
      {"boardName null", with(sim, "/boardName", "null"), false},
      {"boardId 81 bytes", with(sim, "/boardId", text_of_bytes(81)), false},
      {"profileName 50 bytes", with(sim, "/profileName", text_of_bytes(50)), true},
      {"profileName 51 bytes", with(sim, "/profileName", text_of_bytes(51)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_simulator(c.value, kOrigin), c.valid) << c.label;
}

// The two forms have separate limits, and the prefix counts in both: 12 + 988 = 1000 bytes for a
// simulator path, 21 + 8171 = 8192 for a share link. A share value may be empty but holds only
// letters, digits, "-" and "_". A simulator path takes spaces, tabs and question marks too.
TEST(SimulatorLink, AcceptsSimulatorPathsAndShareLinks) {
  const struct {
    std::string link;
    bool valid;
  } cases[] = {
      {"/simulators/", true},
      {"/simulators/any thing\t?", true},
      {"/simulators/" + std::string(988, 'a'), true},   // 1000 bytes
      {"/simulators/" + std::string(989, 'a'), false},  // 1001 bytes
      {"/simulators", false},
      {"/build-planner#share=", true},
      {"/build-planner#share=AZaz09-_", true},
      {"/build-planner#share=a.b", false},
      {"/build-planner#share=a%20", false},
      {"/build-planner#share=" + std::string(8171, 'x'), true},   // 8192 bytes
      {"/build-planner#share=" + std::string(8172, 'x'), false},  // 8193 bytes
      {"/build-planner", false},
      {"", false},
  };
  // The message is cut to 40 bytes because some links run to thousands. Starting at 0, substr also
  // works on the empty link.
  for (const auto& c : cases) EXPECT_EQ(validate_simulator_link(c.link), c.valid) << c.link.substr(0, 40);
}

}  // namespace
}  // namespace hollet::bridge
