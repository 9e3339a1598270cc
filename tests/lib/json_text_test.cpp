/*
 * Checks the JSON helpers: parse_checked accepts exactly one well-formed UTF-8 value and reports
 * each repeated key with the path of its object, describe_value names a value's kind and content,
 * and to_compact writes text without blanks, repairing broken UTF-8 and handing verbatim text back
 * unchanged.
 */
#include "lib/json_text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lirn_gui_lib::lib;

TEST(ParseChecked, NamesTheObjectThatRepeatsAKey) {
  auto parsed = parse_checked(R"({"a":1,"s":{"x":1,"x":2},"r":[{"p":1},{"p":1,"p":2}],"a":2})");
  ASSERT_TRUE(parsed);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/s", "x"}, {"/r/1", "p"}, {"", "a"}};
  EXPECT_EQ(parsed->repeated_keys, expected);
  EXPECT_EQ(parsed->value["a"], 2);  // the last one wins, as in nlohmann
}

TEST(ParseChecked, RefusesWhatIsNotOneJsonValue) {
  // In order: empty text, an unclosed object, two values, a trailing comma, text after the value,
  // and a string holding an invalid UTF-8 byte.
  for (const char* text : {"", "{", "{} {}", "[1,]", "{\"a\":1}x", "\"\xff\""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_checked(text));
  }
  // Whitespace of any of these four kinds around the single value is allowed.
  EXPECT_TRUE(parse_checked(" \r\n{}\t "));
}

TEST(DescribeValue, NamesKindAndValue) {
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {"null", "null"},           {"true", "boolean `true`"}, {"-3", "integer `-3`"},
      {"7", "integer `7`"},       {"1.5", "floating point `1.5`"},
      {"\"a\"", "string \"a\""},  {"[]", "sequence"},          {"{}", "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(describe_value(Json::parse(c.json)), c.text);
  }
}

TEST(ToCompact, WritesNoBlanksAndReplacesBrokenUtf8) {
  Json value = Json::object();
  value["k"] = Json::array({1, "two", nullptr});
  value["bad"] = std::string("a\xff");
  // Keys come out in insertion order, k before bad, and the lone 0xFF byte becomes the three bytes
  // of U+FFFD.
  EXPECT_EQ(to_compact(value), "{\"k\":[1,\"two\",null],\"bad\":\"a\xEF\xBF\xBD\"}");
}

TEST(ToCompact, GivesVerbatimTextBackAsItIs) {
  const std::string text = R"({"nodes":[],"n":1})";
  const Json value = verbatim(text);
  EXPECT_EQ(to_compact(value), text);
  EXPECT_EQ(to_compact(verbatim(text)), text);
  // An ordinary object with one string is still written as JSON, and nothing parsed from JSON
  // text is taken as ready-made text.
  EXPECT_EQ(to_compact(Json{{"verbatim", text}}), R"({"verbatim":"{\"nodes\":[],\"n\":1}"})");
  // A key beginning with a control character that names verbatim text still stays an ordinary
  // member when it comes from parsed text.
  EXPECT_EQ(to_compact(Json::parse(R"({"\u0001verbatim JSON text":"]"})")), R"({"\u0001verbatim JSON text":"]"})");
}

}  // namespace
