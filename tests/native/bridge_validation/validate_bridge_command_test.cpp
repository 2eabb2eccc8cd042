// The twenty command types: exact type names, the members each type requires, and the record
// validators each type hands its record to.
#include "main/bridge/validation/validate_bridge_command.h"

#include <gtest/gtest.h>

#include "validation_fixtures.h"

namespace hollet::bridge {
namespace {

using namespace testing;

// Runs validate_bridge_command over tables of commands and compares its yes-or-no answer with the
// one each row expects. A row is usually built by command, which puts a type name into a JSON
// object, and often altered by the fixture helper with, so that one member differs from a command
// known to be good. Accepted and refused neighbours, such as 80 and 81 bytes, pin down where a
// limit lies. Case holds a command here and hides the fixture struct of the same name that the
// using-directive would otherwise supply. The tests share no changing state and can run in any
// order.
struct Case {
  std::string label;
  json command;
  bool valid;
};

// Uses EXPECT_EQ rather than ASSERT_EQ, so a wrong answer is reported and the remaining rows still
// run. The failure text shows only the two booleans and the label, so labels must tell the rows of
// a table apart.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(validate_bridge_command(c.command, kOrigin), c.valid) << c.label;
}

// Parses the members first and adds the type afterwards. Without members the text is {}, so
// command("clear-map-routes") yields {"type":"clear-map-routes"} and nothing else.
json command(std::string_view type, std::string_view members = "{}") {
  json c = J(members);
  // Overwrites a type member given in the text. The text must parse to an object, because a string
  // key on an array makes the JSON library throw.
  c["type"] = type;
  return c;
}

// The misspelt add-task rows carry a task object, so their refusal comes from the name and not
// from a missing member. The last two rows show that clear-map-routes needs no member and ignores
// extra ones, even a null or an array.
TEST(BridgeCommand, MatchesTypeNamesExactly) {
  expect_cases({
      {"array", J("[]"), false},
      {"text", J(R"("add-task")"), false},
      {"null", J("null"), false},
      {"no type", J("{}"), false},
      {"type number", J(R"({"type":3})"), false},
      {"capitalised", command("Add-task", R"({"task":{}})"), false},
      {"trailing space", command("add-task ", R"({"task":{}})"), false},
      {"letter added", command("add-tasks", R"({"task":{}})"), false},
      {"prefix", command("add-", R"({"task":{}})"), false},
      {"clear-map-routes alone", command("clear-map-routes"), true},
      {"clear-map-routes with anything", command("clear-map-routes", R"({"x":null,"routes":[1,2]})"), true},
  });
}

// Null is judged differently by position: a null sourceRef or entityRef counts as absent and
// passes, while a null task, patch, target or favorite is refused. Ids in these commands must be
// strings but may be empty, so taskId "" passes and 7 does not. A patch only has to be an object;
// its members are not examined, as {"a":1} shows.
TEST(BridgeCommand, RequiresTheMembersOfEachType) {
  // Where a row passes dump() to with, the helper takes a view of a temporary string. That is
  // sound because with parses the text before the full expression ends and returns its own copy.
  // Setting /route on a command without that member creates it. The kind of a reference matters by
  // type: a profile takes a character and refuses an item, while a favorite takes an npc.
  expect_cases({
      {"add-task without task", command("add-task"), false},
      {"add-task task without sourceRef", command("add-task", R"({"task":{"title":"x"}})"), true},
      {"add-task sourceRef null", command("add-task", R"({"task":{"sourceRef":null}})"), true},
      {"add-task sourceRef broken", command("add-task", R"({"task":{"sourceRef":{}}})"), false},
      {"add-task task null", command("add-task", R"({"task":null})"), false},
      {"update-task", command("update-task", R"({"profileId":"p","taskId":"t","patch":{}})"), true},
      {"update-task patch array", command("update-task", R"({"profileId":"p","taskId":"t","patch":[]})"), false},
      {"update-task patch null", command("update-task", R"({"profileId":"p","taskId":"t","patch":null})"), false},
      {"update-task no profileId", command("update-task", R"({"taskId":"t","patch":{}})"), false},
      {"delete-task empty taskId", command("delete-task", R"({"profileId":"p","taskId":""})"), true},
      {"delete-task numeric taskId", command("delete-task", R"({"profileId":"p","taskId":7})"), false},
      {"add-target without target", command("add-target", R"({"profileId":""})"), false},
      {"add-target target null", command("add-target", R"({"profileId":"","target":null})"), false},
      {"add-target empty profileId", command("add-target", R"({"profileId":"","target":{}})"), true},
      {"add-target no profileId", command("add-target", R"({"target":{}})"), false},
      {"add-target bad target", command("add-target", R"({"profileId":"p","target":{"materials":null}})"), false},
      {"update-target", command("update-target", R"({"profileId":"p","targetId":"t","patch":{"a":1}})"), true},
      {"update-target no targetId", command("update-target", R"({"profileId":"p","patch":{}})"), false},
      {"delete-target", command("delete-target", R"({"profileId":"p","targetId":"t"})"), true},
      {"delete-target targetId null", command("delete-target", R"({"profileId":"p","targetId":null})"), false},
      {"add-profile", command("add-profile", R"({"profile":{"name":"Aria"}})"), true},
      {"add-profile entityRef null", command("add-profile", R"({"profile":{"entityRef":null}})"), true},
      {"add-profile character ref",
       with(command("add-profile", R"({"profile":{}})"), "/profile/entityRef", entity_ref("character").dump()), true},
      {"add-profile item ref",
       with(command("add-profile", R"({"profile":{}})"), "/profile/entityRef", entity_ref("item").dump()), false},
      {"add-profile profile text", command("add-profile", R"({"profile":"Aria"})"), false},
      {"update-profile", command("update-profile", R"({"profileId":"p","patch":{}})"), true},
      {"update-profile no patch", command("update-profile", R"({"profileId":"p"})"), false},
      {"delete-profile", command("delete-profile", R"({"profileId":"p"})"), true},
      {"set-active-profile", command("set-active-profile", R"({"profileId":""})"), true},
      {"set-active-profile no id", command("set-active-profile"), false},
      {"clear-profile-tasks", command("clear-profile-tasks", R"({"profileId":"p"})"), true},
      {"clear-profile-targets numeric id", command("clear-profile-targets", R"({"profileId":1})"), false},
      {"add-map-pin", command("add-map-pin", R"({"pin":{"location":{}}})"), true},
      {"add-map-pin no pin", command("add-map-pin"), false},
      {"add-map-route", with(command("add-map-route"), "/route", map_route().dump()), true},
      {"add-map-route broken route", with(command("add-map-route"), "/route", "{}"), false},
      {"delete-map-route", command("delete-map-route", R"({"routeId":""})"), true},
      {"delete-map-route no id", command("delete-map-route"), false},
      {"add-search-favorite", command("add-search-favorite", R"({"favorite":{}})"), true},
      {"add-search-favorite empty ref", command("add-search-favorite", R"({"favorite":{"entityRef":{}}})"), false},
      {"add-search-favorite any kind",
       with(command("add-search-favorite", R"({"favorite":{}})"), "/favorite/entityRef", entity_ref("npc").dump()),
       true},
      {"add-search-favorite favorite null", command("add-search-favorite", R"({"favorite":null})"), false},
  });
}

// Unlike a title, sourcePath may contain a control character, so the two members must not share
// one text check. A leading double slash is refused because a browser reads it as the start of a
// host name, not as a path.
TEST(BridgeCommand, ChecksMapQueries) {
  // The good query from which the rows are derived. For the length limit the slash counts too: "/"
  // plus 239 letters is 240 bytes and passes, and one more letter is refused.
  const json query = command("add-map-query", R"({"query":{"title":"Forest","sourcePath":"/maps/forest"}})");
  expect_cases({
      {"valid", query, true},
      {"sourcePath /", with(query, "/query/sourcePath", R"("/")"), true},
      {"sourcePath //", with(query, "/query/sourcePath", R"("//evil.example")"), false},
      {"sourcePath relative", with(query, "/query/sourcePath", R"("maps")"), false},
      {"sourcePath 240 bytes", with(query, "/query/sourcePath", "\"/" + std::string(239, 'a') + "\""), true},
      {"sourcePath 241 bytes", with(query, "/query/sourcePath", "\"/" + std::string(240, 'a') + "\""), false},
      {"sourcePath with control", with(query, "/query/sourcePath", R"("/a\u0001")"), true},
      {"title empty", with(query, "/query/title", R"("")"), false},
      {"title 100 bytes", with(query, "/query/title", text_of_bytes(100)), true},
      {"title 101 bytes", with(query, "/query/title", text_of_bytes(101)), false},
      {"title with newline", with(query, "/query/title", R"("a\nb")"), false},
      {"no query", command("add-map-query"), false},
  });
}

// Ids are held to stricter rules here than in the task and target commands: an empty profileId or
// simulatorId is refused. The limits are 80 bytes for profileId and 120 for simulatorId.
TEST(BridgeCommand, ChecksSimulatorCommands) {
  json upsert = command("upsert-simulator", R"({"profileId":"aria"})");
  // The fixture's url lies under kOrigin, which the validator receives as its second argument. The
  // row that moves the url to another host therefore fails on the origin alone.
  upsert["simulator"] = simulator();
  const json remove = command("delete-simulator", R"({"profileId":"aria","simulatorId":"sim-1"})");
  expect_cases({
      {"upsert", upsert, true},
      {"upsert profileId empty", with(upsert, "/profileId", R"("")"), false},
      {"upsert profileId 80 bytes", with(upsert, "/profileId", text_of_bytes(80)), true},
      {"upsert profileId 81 bytes", with(upsert, "/profileId", text_of_bytes(81)), false},
      {"upsert profileId with line feed", with(upsert, "/profileId", R"("a\nb")"), false},
      {"upsert no simulator", with(upsert, "/simulator", std::nullopt), false},
      {"upsert simulator null", with(upsert, "/simulator", "null"), false},
      {"upsert simulator on another host", with(upsert, "/simulator/url", R"("https://evil.example/simulators/a")"),
       false},
      {"delete", remove, true},
      {"delete simulatorId 120 bytes", with(remove, "/simulatorId", text_of_bytes(120)), true},
      {"delete simulatorId 121 bytes", with(remove, "/simulatorId", text_of_bytes(121)), false},
      {"delete simulatorId empty", with(remove, "/simulatorId", R"("")"), false},
      {"delete no profileId", with(remove, "/profileId", std::nullopt), false},
  });
}

TEST(BridgeCommand, ChecksTheViewerWrapperOfASimulator) {
  // The simulator viewer checks a simulator by wrapping it as an upsert of its own.
  const auto wrapped = [](const json& sim) {
    // Each inner pair starts with a string, so the JSON library builds an object from this list
    // and not an array. The fixed profileId has 16 bytes and so stays within the limit of 80.
    return json{{"type", "upsert-simulator"}, {"profileId", "simulator-window"}, {"simulator", sim}};
  };
  EXPECT_TRUE(validate_bridge_command(wrapped(simulator()), kOrigin));
  // The record is still checked inside the wrapper: a title of 101 bytes makes the whole command
  // fail.
  EXPECT_FALSE(validate_bridge_command(wrapped(with(simulator(), "/title", text_of_bytes(101))), kOrigin));
  // An optional member that is present must still be valid. An empty boardName is refused here,
  // while the next line removes the member altogether and passes.
  EXPECT_FALSE(validate_bridge_command(wrapped(with(simulator(), "/boardName", R"("")")), kOrigin));
  EXPECT_TRUE(validate_bridge_command(wrapped(with(simulator(), "/boardName", std::nullopt)), kOrigin));
}

}  // namespace
}  // namespace hollet::bridge
