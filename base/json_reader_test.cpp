#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace zorvane::base {
namespace {

TEST(JsonReader, ReadsWhatThePlainParserReads) {
  for (const std::string text :
       {R"( {"b": [1, -2, 3.5, "x", null, true], "a": {"c": {}}} )", "[]", "\"\"", "0",
        R"([{"k":1,"k":2}])", "18446744073709551615", R"({"long key of some length":"é ü"})"}) {
    auto read = read_json(text);
    ASSERT_TRUE(read) << text << ": " << read.error().message;
    EXPECT_EQ(*read, Json::parse(text)) << text;
  }
}

TEST(JsonReader, RefusesWhatIsNotJsonWithTheReason) {
  JsonReadOptions limited;
  limited.max_depth = 3;
  limited.max_memory = 10'000;
  const struct {
    std::string text;
    JsonReadFailure why;
  } cases[] = {
      {R"({"page": 1e400})", JsonReadFailure::NotJson},
      {R"(["\ud800"])", JsonReadFailure::NotJson},
      {"[\"\xff\"]", JsonReadFailure::NotJson},
      {R"([1] 2)", JsonReadFailure::NotJson},
      {R"({"a": [1, 2)", JsonReadFailure::NotJson},
      {"", JsonReadFailure::NotJson},
      {"[[[[]]]]", JsonReadFailure::TooDeep},
      {R"({"a":{"b":{"c":{}}}})", JsonReadFailure::TooDeep},
      {"[" + std::string(20'000, ' ') + "\"" + std::string(20'000, 'x') + "\"]",
       JsonReadFailure::TooLarge},
  };
  for (const auto& c : cases) {
    auto read = read_json(c.text, limited);
    ASSERT_FALSE(read) << c.text.substr(0, 40);
    EXPECT_EQ(read.error().why, c.why) << c.text.substr(0, 40);
    EXPECT_FALSE(read.error().message.empty());
  }
  EXPECT_TRUE(read_json("[[[]]]", limited));
}

// A lenient read stands in for a bad value and keeps the rest; broken structure stays an error.
TEST(JsonReader, ALenientReadCostsABadValueOnlyItself) {
  JsonReadOptions lenient;
  lenient.lenient = true;
  lenient.max_depth = 3;
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string text;
    Json value;
  } read_as[] = {
      {R"({"page": 1e400, "n": 2})", {{"page", inf}, {"n", 2}}},
      {R"([-1E+309, 1e-400, 0.5e308, 179769313486231570000e288])",
       {-inf, 0.0, 0.5e308, 1.7976931348623157e308}},
      {"[1" + std::string(400, '0') + ",-0.0" + std::string(400, '0') + "1]", {inf, -0.0}},
      {R"(["a\ud800b", "\udc00", "\ud83d\ude00", "\ud800\ud800x"])",
       {"a\xef\xbf\xbd"
        "b",
        "\xef\xbf\xbd", "\xf0\x9f\x98\x80", "\xef\xbf\xbd\xef\xbf\xbdx"}},
      {"[\"\xff\", \"a\xc3\", \"\xe2\x82\", \"\xed\xa0\x80\", \"\xc3\xa9\", \"\xf4\x90\x80\x80\"]",
       {"\xef\xbf\xbd", "a\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd",
        "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "\xc3\xa9",
        "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}},
      {"{\"k\xff\": 1e999}", {{"k\xef\xbf\xbd", inf}}},
      {"[\"a\x01\tb\nc\x1f\", {\"k\x7f\r\": 1}]", {"a\x01\tb\nc\x1f", {{"k\x7f\r", 1}}}},
  };
  for (const auto& c : read_as) {
    auto read = read_json(c.text, lenient);
    ASSERT_TRUE(read) << c.text.substr(0, 40) << ": " << read.error().message;
    // Values first (a dump writes an infinity as null); the text too, for the sign of a zero.
    EXPECT_EQ(*read, c.value) << c.text.substr(0, 40);
    EXPECT_EQ(read->dump(), c.value.dump()) << c.text.substr(0, 40);
    EXPECT_FALSE(read_json(c.text)) << "strict reads refuse it: " << c.text.substr(0, 40);
  }
  EXPECT_TRUE(std::isinf(read_json(R"({"page": 1e400})", lenient)->at("page").get<double>()));
  for (const std::string& text :
       {std::string(R"([1e400,])"), std::string(R"({"a":01e400})"), std::string("[\"\xff]"),
        std::string(R"(["\ud800)"), std::string("[[[[]]]]"), std::string("[1,\x01 2]")}) {
    EXPECT_FALSE(read_json(text, lenient)) << text;
  }
}

// A lenient read says where it stood in for part of a string, so a caller can tell a name or
// an identity that needed repair (two that differ only in a bad byte read alike).
TEST(JsonReader, ALenientReadTellsWhereItRepairedAString) {
  const struct {
    std::string text;
    std::vector<JsonRepair> repairs;
  } cases[] = {
      {R"({"id":"a","list":["ok","b"],"n":1e400})", {}},
      {"{\"id\":\"a\\ud800\",\"list\":[\"ok\",\"b\xff\",{\"c\":\"\t\"}],\"fine\":\"\\u00e9\"}",
       {{"/id", false}, {"/list/1", false}, {"/list/2/c", false}}},
      {"{\"k\xff\":\"v\",\"a/b~\":{\"x\\udc00\":[1,\"\x01\"]}}",
       {{"/k\xef\xbf\xbd", true},
        {"/a~1b~0/x\xef\xbf\xbd", true},
        {"/a~1b~0/x\xef\xbf\xbd/1", false}}},
      {"\"\xff\"", {{"", false}}},
      {"[[\"\\ud83d\\ude00\"], [\"\\ude00\\ud83d\"]]", {{"/1/0", false}}},
  };
  for (const auto& c : cases) {
    std::vector<JsonRepair> repairs;
    JsonReadOptions lenient;
    lenient.lenient = true;
    lenient.repairs = &repairs;
    ASSERT_TRUE(read_json(c.text, lenient)) << c.text;
    EXPECT_EQ(repairs, c.repairs) << c.text;
  }
}

// Memory is bounded by what the tree costs, not by the text's length: empty containers
// cost many times their bytes.
TEST(JsonReader, CountsContainersAgainstTheMemoryLimit) {
  JsonReadOptions options;
  options.max_memory = 1'000'000;
  std::string arrays = "[";
  for (int i = 0; i < 20'000; ++i) arrays += i == 0 ? "[]" : ",[]";
  arrays += "]";
  ASSERT_LT(arrays.size(), 100'000u);
  auto read = read_json(arrays, options);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().why, JsonReadFailure::TooLarge);
  // A string as long as the limit allows is read.
  EXPECT_TRUE(read_json("\"" + std::string(900'000, 'a') + "\"", options));
}

TEST(JsonReader, TellsRepeatedKeysAndDropsWhatTheCallerRefuses) {
  std::vector<std::string> seen;
  JsonReadOptions options;
  options.on_repeated_keys = [&](std::string_view member, Json& object,
                                 const std::vector<std::string>& repeated, bool nested) {
    for (const auto& key : repeated) {
      seen.push_back(std::string(member) + "." + key + (nested ? "" : "@top"));
    }
    if (std::find(repeated.begin(), repeated.end(), "gone") != repeated.end()) {
      object.erase("gone");
    }
    return member != "drop";
  };
  auto read = read_json(
      R"({"a":{"x":1,"x":2},"drop":{"y":1,"y":2},"list":[{"z":1,"z":2},{"k":0}],"gone":1,"gone":2})",
      options);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, Json::parse(R"({"a":{"x":2},"list":[{"z":2},{"k":0}]})"));
  EXPECT_EQ(seen, (std::vector<std::string>{"a.x", "drop.y", ".z", ".gone@top"}));
}

}  // namespace
}  // namespace zorvane::base
