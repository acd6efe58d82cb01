/*
 * Tests the untyped JSON readers. A record holding one member of each kind is read through every
 * typed reader, for both tree kinds, and each reader must give a value only for its own kind. A
 * second test walks pointers through a nested answer and checks what json_at finds and what
 * json_string_at and json_count make of it.
 */
#include "base/json_values.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zorvane::base {
namespace {

using std::nullopt;

// The keys sit at the integer edges. "top" is the largest signed 64-bit value, "past" is one more
// and "huge" is the largest unsigned one. "whole real" has a decimal point, so it is read as a
// floating value.
constexpr const char* kRecord = R"({
  "text": "a \"b\"", "empty": "", "yes": true, "no": false, "null": null,
  "negative": -3, "top": 9223372036854775807, "past": 9223372036854775808,
  "huge": 18446744073709551615, "real": 2.5, "whole real": 2.0,
  "object": {"text": "inner"}, "array": ["text"]
})";

// The same readings from either kind of tree.
template <class J>
void expect_members_read_only_as_their_own_type() {
  const J record = J::parse(kRecord);
  struct Case {
    const char* key;
    std::optional<std::string> text;
    std::optional<bool> flag;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
  };
  // Each row gives the expected reading of the four typed readers. Numbers appear as doubles even
  // where the integer reader refuses them, as with "past" and "huge".
  const Case cases[] = {
      {"text", "a \"b\"", nullopt, nullopt, nullopt},
      {"empty", "", nullopt, nullopt, nullopt},
      {"yes", nullopt, true, nullopt, nullopt},
      {"no", nullopt, false, nullopt, nullopt},
      {"null", nullopt, nullopt, nullopt, nullopt},
      {"negative", nullopt, nullopt, -3, -3.0},
      {"top", nullopt, nullopt, INT64_MAX, 9223372036854775807.0},
      {"past", nullopt, nullopt, nullopt, 9223372036854775808.0},
      {"huge", nullopt, nullopt, nullopt, 18446744073709551615.0},
      {"real", nullopt, nullopt, nullopt, 2.5},
      {"whole real", nullopt, nullopt, nullopt, 2.0},
      {"object", nullopt, nullopt, nullopt, nullopt},
      {"array", nullopt, nullopt, nullopt, nullopt},
      {"absent", nullopt, nullopt, nullopt, nullopt},
      {"Text", nullopt, nullopt, nullopt, nullopt},  // keys are matched exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(json_string_member(record, c.key), c.text);
    EXPECT_EQ(json_bool_member(record, c.key), c.flag);
    EXPECT_EQ(json_integer_member(record, c.key), c.integer);
    EXPECT_EQ(json_number_member(record, c.key), c.number);
    const J* member = json_member(record, c.key);
    EXPECT_EQ(member != nullptr, record.contains(c.key));
    // For an absent key, json_member_or_null gives a null value. For the "null" member it gives
    // the member itself, which is also null.
    EXPECT_EQ(json_member_or_null(record, c.key), member ? *member : J(nullptr));
  }

  // Values that are not objects have no members at all, so the array's "0" is not found either.
  for (const char* text : {R"(["text"])", R"("text")", "null", "7", "true"}) {
    SCOPED_TRACE(text);
    const J value = J::parse(text);
    EXPECT_EQ(json_member(value, "text"), nullptr);
    EXPECT_EQ(json_member(value, "0"), nullptr);
    EXPECT_TRUE(json_member_or_null(value, "text").is_null());
    EXPECT_EQ(json_string_member(value, "text"), nullopt);
  }
}

TEST(JsonValues, MembersReadOnlyAsTheirOwnTypeAndOnlyFromObjects) {
  expect_members_read_only_as_their_own_type<Json>();
  expect_members_read_only_as_their_own_type<OrderedJson>();
}

TEST(JsonValues, PointersWalkKeysAndIndexes) {
  const Json answer =
      Json::parse(R"({"choices":[{"delta":{"content":"Hi"}},{"n":4}],"a/b":1,"":{"x":"empty key"},)"
                  R"("usage":{"tokens":12,"negative":-1,"real":1.5,"text":"3"}})");
  struct Case {
    const char* pointer;
    std::optional<std::string_view> text;
    std::optional<std::uint64_t> count;
    bool found;
  };
  // "/usage/negative" and "/usage/real" are found but give no count. "/usage/text" gives the
  // string "3", not a number.
  const Case cases[] = {
      {"/choices/0/delta/content", "Hi", nullopt, true},
      {"/choices/1/n", nullopt, 4u, true},
      {"/choices/2/n", nullopt, nullopt, false},                // past the end
      {"/choices/-1/n", nullopt, nullopt, false},               // not an index
      {"/choices//n", nullopt, nullopt, false},                 // an empty index
      {"/choices/0x/n", nullopt, nullopt, false},               // digits then more
      {"/choices/0/delta/content/x", nullopt, nullopt, false},  // below a string
      {"/a/b", nullopt, nullopt, false},                        // no escapes: "/" always splits
      {"//x", "empty key", nullopt, true},
      {"/usage/tokens", nullopt, 12u, true},
      {"/usage/negative", nullopt, nullopt, true},
      {"/usage/real", nullopt, nullopt, true},
      {"/usage/text", "3", nullopt, true},
      {"/usage/absent", nullopt, nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(json_at(answer, c.pointer) != nullptr, c.found);
    EXPECT_EQ(json_string_at(answer, c.pointer), c.text);
    EXPECT_EQ(json_count(json_at(answer, c.pointer)), c.count);
  }
  // An empty pointer names the root object itself, not a copy.
  EXPECT_EQ(json_at(answer, ""), &answer);
}

}  // namespace
}  // namespace zorvane::base
