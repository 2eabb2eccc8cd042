/*
 * Reads single command arguments out of parsed JSON with the take functions and checks both the
 * value and the wording of the error. Each take function gets the argument object, the command
 * name and the key, and returns either a value or an error text that names the command and the
 * argument. Most cases build the arguments with the local parse helper. The duplicate-field cases
 * go through the page message reader instead, because it also reports which keys were repeated,
 * and take_shape needs that list to refuse them.
 */
#include "main/commands/command_args.h"

#include <gtest/gtest.h>

#include "runtime/page_message.h"

namespace hollet {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(CommandArgs, TextAndBoolAcceptOnlyTheirKind) {
  // The key `str_b` holds the word true as a string, so it shows that text is not converted to a
  // boolean. The key `z` shows that null counts as present but of the wrong kind.
  const Json args = parse(R"({"s":"hi","b":true,"n":1,"z":null,"str_b":"true"})");
  EXPECT_EQ(take_text(args, "cmd", "s").value(), "hi");
  EXPECT_TRUE(take_bool(args, "cmd", "b").value());

  struct Case {
    const char* key;
    bool text;
    const char* fragment;
  };
  // The text flag picks the function under test: true runs take_text, false runs take_bool. The
  // keys `z` and `missing` appear for both, since null and an absent key must give different
  // messages.
  for (const Case& c :
       {Case{"n", true, "found the integer 1"}, Case{"z", true, "found null"},
        Case{"b", true, "found the boolean true"}, Case{"missing", true, "missing required key missing"},
        Case{"str_b", false, "expected a boolean, found the string \"true\""}, Case{"z", false, "found null"},
        Case{"missing", false, "missing required key missing"}}) {
    // The text is copied out here because the result that holds the error is a temporary and is
    // gone after this statement.
    const std::string error =
        c.text ? take_text(args, "set_thing", c.key).error() : std::string(take_bool(args, "set_thing", c.key).error());
    // The backticks matter: a bare `n` or `b` would be found inside almost any message, while the
    // quoted form only matches the key being named.
    EXPECT_NE(error.find(std::string("`") + c.key + "`"), std::string::npos) << error;
    EXPECT_NE(error.find("`set_thing`"), std::string::npos) << error;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
  }
}

TEST(CommandArgs, OptionalTextTreatsMissingAndNullAsNone) {
  const Json args = parse(R"({"a":null,"b":"x","c":5})");
  EXPECT_EQ(take_optional_text(args, "c", "a").value(), std::nullopt);
  EXPECT_EQ(take_optional_text(args, "c", "gone").value(), std::nullopt);
  EXPECT_EQ(take_optional_text(args, "c", "b").value(), "x");
  // A value that is present but of another kind, here 5, is an error and is not folded into none.
  EXPECT_FALSE(take_optional_text(args, "c", "c").has_value());
}

TEST(CommandArgs, JsonValueTakesNullButNotAMissingKey) {
  const Json args = parse(R"({"snapshot":null})");
  EXPECT_TRUE(take_json_value(args, "bridge_set_snapshot", "snapshot").value().is_null());
  EXPECT_FALSE(take_json_value(Json::object(), "bridge_set_snapshot", "snapshot").has_value());
}

TEST(CommandArgs, ArgumentsOfANonObjectAreMissing) {
  // The array holding true and the string equal to the key are traps: neither an element nor
  // matching text may stand in for a member called `enabled`.
  for (const char* text : {"null", "[]", "[true]", "\"enabled\"", "7"}) {
    auto error = take_bool(parse(text), "set_tray_enabled", "enabled");
    ASSERT_FALSE(error.has_value()) << text;
    EXPECT_NE(error.error().find("missing"), std::string::npos);
  }
}

TEST(CommandArgs, ShapeInObjectAndArrayForms) {
  // In array form a rectangle is read by position as left, top, right, bottom, so [10,20,30,40]
  // equals the object with left 10, top 20, right 30 and bottom 40. The two inputs mix the forms
  // both ways round, and the unknown members `extra` and `x` are ignored.
  const HudShape expected{620, 760, {{0, 0, 100, 200}, {10, 20, 30, 40}}};
  for (
      const char* text :
      {R"({"width":620,"height":760,"extra":1,"rectangles":[{"left":0,"top":0,"right":100,"bottom":200},[10,20,30,40]]})",
       R"([620,760,[[0,0,100,200],{"bottom":40,"right":30,"top":20,"left":10,"x":9}]])"}) {
    auto shape = take_shape(Json{{"shape", parse(text)}}, "set_hud_shape", "shape");
    ASSERT_TRUE(shape.has_value()) << shape.error();
    EXPECT_EQ(*shape, expected);
  }
  // Both ends of the 32-bit range are accepted, and an empty rectangle list is valid.
  auto extremes = take_shape(Json{{"shape", parse("[-2147483648,2147483647,[]]")}}, "c", "shape");
  ASSERT_TRUE(extremes.has_value());
  EXPECT_EQ(extremes->width, INT32_MIN);
  EXPECT_EQ(extremes->height, INT32_MAX);
}

TEST(CommandArgs, ShapeErrorsNameTheTypeOrTheField) {
  struct Case {
    const char* shape;
    const char* fragment;
  };
  // Numbers must be written as integers, so 1.0 and 1e0 fail although they equal 1, and 2147483648
  // fails for being one past the maximum. Error paths use a dot for a member and brackets for an
  // index: the null in [[0,0,1,null]] is reported at rectangles[0][3].
  for (const Case& c :
       {Case{R"("wide")", "expected struct HudShape, found the string"},
        Case{"null", "expected struct HudShape, found null"}, Case{"[1,2]", "expected struct HudShape with 3 elements"},
        Case{R"({"width":1,"rectangles":[]})", "missing field `height`"},
        Case{R"({"width":1.0,"height":1,"rectangles":[]})",
             "shape.width: expected a 32-bit integer, found the number 1.0"},
        Case{R"({"width":1e0,"height":1,"rectangles":[]})", "shape.width: expected a 32-bit integer"},
        Case{R"({"width":1,"height":2147483648,"rectangles":[]})", "shape.height: expected a 32-bit integer"},
        Case{R"({"width":1,"height":-2147483649,"rectangles":[]})", "shape.height"},
        Case{R"({"width":"1","height":1,"rectangles":[]})", "shape.width"},
        Case{R"({"width":1,"height":1,"rectangles":{}})", "expected a sequence, found an object"},
        Case{R"([1,1,[7]])", "shape.rectangles[0]: expected struct InputRect, found the integer 7"},
        Case{R"([1,1,[[0,0,1]]])", "expected struct InputRect with 4 elements"},
        Case{R"([1,1,[[0,0,1,1],{"left":0,"top":0,"right":1}]])", "shape.rectangles[1]: missing field `bottom`"},
        Case{R"([1,1,[[0,0,1,null]]])", "shape.rectangles[0][3]: expected a 32-bit integer, found null"}}) {
    auto shape = take_shape(Json{{"shape", parse(c.shape)}}, "set_hud_shape", "shape");
    ASSERT_FALSE(shape.has_value()) << c.shape;
    EXPECT_NE(shape.error().find(c.fragment), std::string::npos) << shape.error();
    EXPECT_NE(shape.error().find("`set_hud_shape`"), std::string::npos) << shape.error();
  }
}

// The page's call text goes through the real message reader, which alone still sees keys
// that the parsed arguments hold only once.
TEST(CommandArgs, ShapeRefusesAFieldGivenTwice) {
  struct Case {
    const char* shape;
    const char* error;
  };
  const std::string prefix = "invalid args `shape` for command `set_hud_shape`: ";
  // The whole message is compared here, not a fragment. In the first case both widths are 4, so
  // repeating a field is refused even when the values agree.
  for (const Case& c :
       {Case{R"({"width":4,"height":4,"width":4,"rectangles":[[0,0,1,1]]})",
             "shape: duplicate field `width` of struct HudShape"},
        Case{R"({"width":4,"height":4,"rectangles":[],"rectangles":[[0,0,1,1]]})",
             "shape: duplicate field `rectangles` of struct HudShape"},
        Case{R"([4,4,[[0,0,1,1],{"left":0,"top":0,"right":1,"bottom":1,"left":0}]])",
             "shape.rectangles[1]: duplicate field `left` of struct InputRect"},
        Case{R"({"width":4,"height":4,"rectangles":[{"left":0,"top":0,"right":1,"bottom":1,"bottom":2}]})",
             "shape.rectangles[0]: duplicate field `bottom` of struct InputRect"}}) {
    // The two closing braces end the args object and then the message, so each case supplies only
    // the shape value.
    auto message =
        runtime::parse_page_message(std::string(R"({"id":1,"cmd":"set_hud_shape","args":{"shape":)") + c.shape + "}}");
    ASSERT_TRUE(message.has_value()) << c.shape;
    auto shape = take_shape(message->args, "set_hud_shape", "shape", message->repeated_members);
    ASSERT_FALSE(shape.has_value()) << c.shape;
    EXPECT_EQ(shape.error(), prefix + c.error);
  }

  // Repeats the reader does not take part in: keys it ignores, the same key in sibling
  // objects, the argument itself given twice (the last wins), a repeat outside the arguments.
  for (
      const char* text :
      {R"({"id":1,"cmd":"set_hud_shape","args":{"shape":{"width":4,"height":4,"x/y":1,"x/y":2,"rectangles":[[0,0,1,1],{"left":0,"top":0,"right":1,"bottom":1,"z":0,"z":1}]}}})",
       R"({"id":1,"cmd":"set_hud_shape","args":{"shape":{"width":4,"height":4,"rectangles":[{"left":0,"top":0,"right":1,"bottom":1},{"left":0,"top":0,"right":1,"bottom":1}]}}})",
       R"({"id":1,"cmd":"set_hud_shape","args":{"shape":7,"shape":{"width":4,"height":4,"rectangles":[[0,0,1,1]]}}})",
       R"({"id":1,"id":1,"cmd":"set_hud_shape","args":{"shape":[4,4,[[0,0,1,1]]]}})"}) {
    auto message = runtime::parse_page_message(text);
    ASSERT_TRUE(message.has_value()) << text;
    auto shape = take_shape(message->args, "set_hud_shape", "shape", message->repeated_members);
    ASSERT_TRUE(shape.has_value()) << text << ": " << shape.error();
    // For the argument given twice, a width of 4 shows that the later object was read and not the
    // earlier 7.
    EXPECT_EQ(shape->width, 4);
  }

  // Every other argument keeps the parser's rule: the last value of a repeated key.
  auto message = runtime::parse_page_message(R"({"id":2,"cmd":"open_site_path","args":{"path":"/a","path":"/b"}})");
  ASSERT_TRUE(message.has_value());
  // The path of a repeated key starts at the arguments, not at the whole message, hence `/path`
  // without `/args` in front.
  EXPECT_EQ(message->repeated_members, std::vector<std::string>{"/path"});
  EXPECT_EQ(take_text(message->args, "open_site_path", "path").value(), "/b");
}

TEST(CommandArgs, ResultsTakeObjectsWithIdAndFlag) {
  auto results = take_results(
      parse(
          R"({"results":[{"messageId":"a","applied":true,"x":1},{"messageId":"b","applied":false,"error":"no"},{"messageId":"c","applied":false,"error":null}]})"),
      "bridge_ack_commands", "results");
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ((*results)[0], (CommandResult{"a", true, std::nullopt}));
  EXPECT_EQ((*results)[1], (CommandResult{"b", false, "no"}));
  // An error of null reads the same as no error member at all, as in the first result.
  EXPECT_EQ((*results)[2], (CommandResult{"c", false, std::nullopt}));

  // One bad element fails the whole list. The error member is checked even when applied is true,
  // so the number 3 there is refused.
  for (const char* bad :
       {R"({"results":{}})", R"({"results":[{"applied":true}]})", R"({"results":[{"messageId":1,"applied":true}]})",
        R"({"results":[{"messageId":"a","applied":"yes"}]})",
        R"({"results":[{"messageId":"a","applied":true,"error":3}]})", R"({"results":["a"]})", R"({})"}) {
    auto error = take_results(parse(bad), "bridge_ack_commands", "results");
    ASSERT_FALSE(error.has_value()) << bad;
    EXPECT_NE(error.error().find("`results`"), std::string::npos) << error.error();
  }
}

}  // namespace
}  // namespace hollet
