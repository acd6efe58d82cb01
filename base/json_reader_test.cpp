#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
