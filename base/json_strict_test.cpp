/*
 * Tests the strict readers on values, key order, repeated keys, syntax errors, trailing text,
 * nesting and type names, checking that the generic and ordered readers give the same message and
 * top key for each refused text.
 */
#include "base/json_strict.hpp"

#include <gtest/gtest.h>

namespace zorvane::base {
namespace {

TEST(JsonStrictTest, ReadsValuesAndKeepsKeyOrderOnlyWhenOrdered) {
  const std::string text = R"( {"b": [1, -2, 3.5, "x", null, true], "a": {"c": {}}} )";
  auto generic = parse_json_strict(text);
  ASSERT_TRUE(generic) << generic.error().message;
  EXPECT_EQ(generic->dump(), R"({"a":{"c":{}},"b":[1,-2,3.5,"x",null,true]})");
  auto ordered = parse_ordered_json_strict(text);
  ASSERT_TRUE(ordered) << ordered.error().message;
  EXPECT_EQ(ordered->dump(), R"({"b":[1,-2,3.5,"x",null,true],"a":{"c":{}}})");
  // The same key in two different objects is no repetition.
  EXPECT_TRUE(parse_json_strict(R"({"a": {"k": 1}, "b": {"k": 2}, "k": [{"k": 0}]})"));
  // The largest 64-bit unsigned value reads as that number, not as an error.
  EXPECT_EQ(*parse_json_strict("18446744073709551615"), Json(18446744073709551615ull));
}

struct ErrorCase {
  std::string text;
  std::string message;
  std::string top_key;
};

void expect_error(const ErrorCase& c) {
  SCOPED_TRACE(c.text);
  // Both readers must agree on every error.
  auto generic = parse_json_strict(c.text);
  auto ordered = parse_ordered_json_strict(c.text);
  ASSERT_FALSE(generic);
  ASSERT_FALSE(ordered);
  EXPECT_EQ(generic.error().message, c.message);
  EXPECT_EQ(generic.error().top_key, c.top_key);
  EXPECT_EQ(ordered.error().message, c.message);
  EXPECT_EQ(ordered.error().top_key, c.top_key);
  // Rebuilds the message from its own line and column, so the place in the text and the error's
  // fields must agree.
  EXPECT_EQ(generic.error().message, std::string(generic.error().message.substr(
                                         0, generic.error().message.find(" at line"))) +
                                         " at line " + std::to_string(generic.error().line) +
                                         " column " + std::to_string(generic.error().column));
}

TEST(JsonStrictTest, RefusesARepeatedKeyAndNamesTheTopKey) {
  const ErrorCase cases[] = {
      {R"({"a": 1, "a": 2})", "duplicate key `a` at line 1 column 12", "a"},
      {R"({"x": 1, "settings": {"b": {"k": 1, "k": 2}}})", "duplicate key `k` at line 1 column 39",
       "settings"},
      {R"({"x": [{"k": 1}, {"k": 1, "k": 2}]})", "duplicate key `k` at line 1 column 29", "x"},
      {R"([{"k": 1, "k": 2}])", "duplicate key `k` at line 1 column 13", ""},
      {"{\"a\": 1,\n \"\\u0061\": 2}", "duplicate key `a` at line 2 column 9", "a"},
  };
  for (const ErrorCase& c : cases) expect_error(c);
}

TEST(JsonStrictTest, PlacesSyntaxErrorsByLineAndColumn) {
  // Column 0 means nothing on that line has been read yet, as for empty text or text ending in a
  // line feed. Only an error inside a top member names its key.
  const ErrorCase cases[] = {
      {"{\n  \"a\": 1,\n  \"b\": x\n}", "expected value at line 3 column 8", "b"},
      {"{\"a\": 1}\n\n  [2]", "trailing characters at line 3 column 3", ""},
      {R"({"a": 1} x)", "trailing characters at line 1 column 10", ""},
      {R"({"a":1}{"b":2})", "trailing characters at line 1 column 8", ""},
      {"hello", "expected value at line 1 column 1", ""},
      {"", "EOF while parsing a value at line 1 column 0", ""},
      {"  \n", "EOF while parsing a value at line 2 column 0", ""},
      {R"({"a": 1,)", "EOF while parsing an object at line 1 column 8", ""},
      {R"({"a": [1, 2)", "EOF while parsing a list at line 1 column 11", "a"},
      {R"({"a": "x)", "EOF while parsing a string at line 1 column 8", "a"},
      {R"({"a" 1})", "expected `:` at line 1 column 6", "a"},
      // Reading stops after the whole unexpected token.
      {R"({"a": 1 "b": 2})", "expected `,` or `}` at line 1 column 11", ""},
      {R"({"a": [1 2]})", "expected `,` or `]` at line 1 column 10", "a"},
      {R"({1: 2})", "key must be a string at line 1 column 2", ""},
      {R"({"a": 1e999})", "number out of range at line 1 column 11", "a"},
      {"[\"\xFF\"]", "invalid string: ill-formed UTF-8 byte at line 1 column 3", ""},
  };
  for (const ErrorCase& c : cases) expect_error(c);
}

TEST(JsonStrictTest, AllowsOnlyWhiteSpaceAfterTheValue) {
  EXPECT_TRUE(parse_json_strict("{\"a\": 1} \n\t\r "));
  // A no-break space and a comment are not JSON white space.
  EXPECT_FALSE(parse_json_strict("{\"a\": 1} \u00A0"));
  EXPECT_FALSE(parse_json_strict("1 // comment"));
}

TEST(JsonStrictTest, RefusesDeepNesting) {
  // A hundred levels of arrays stay under the limit.
  EXPECT_TRUE(parse_json_strict(std::string(100, '[') + std::string(100, ']')));
  const std::string deep = "{\"a\": " + std::string(500, '[') + std::string(500, ']') + "}";
  auto r = parse_ordered_json_strict(deep);
  ASSERT_FALSE(r);
  // Column 134 is the 6 bytes of `{"a": ` and then 128 brackets.
  EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 134");
  EXPECT_EQ(r.error().top_key, "a");
}

TEST(JsonStrictTest, NamesTypes) {
  // -3 and 3 both name `integer`, though the tree holds one as signed and one as unsigned; 3.0 is
  // a `number`.
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},  {"true", "boolean"}, {"-3", "integer"}, {"3", "integer"},
      {"3.0", "number"}, {"\"s\"", "string"}, {"[]", "array"},   {"{}", "object"},
  };
  for (const auto& [text, name] : cases) {
    EXPECT_EQ(json_type_name(*parse_json_strict(text)), name) << text;
    EXPECT_EQ(json_type_name(*parse_ordered_json_strict(text)), name) << text;
  }
}

}  // namespace
}  // namespace zorvane::base
