#include "native/sync/inbox_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::sync {
namespace {

constexpr std::uint64_t kLimit = 48;

std::string show(const std::optional<std::string>& member) { return member ? *member : "-"; }

// What the scanner made of `answer` fed in the given pieces: each item as "text|id|kind" (a
// kept-out item as "<N bytes>"), then "whole" or "broken".
std::vector<std::string> scan(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> out;
  InboxScanner scanner(kLimit);
  auto on_item = [&](InboxItemText&& item) {
    EXPECT_TRUE(item.too_large ? item.size > kLimit && item.text.empty()
                               : item.size == item.text.size());
    out.push_back((item.too_large ? "<" + std::to_string(item.size) + " bytes>" : item.text) + "|" +
                  show(item.id) + "|" + show(item.kind));
    return true;
  };
  for (auto piece : pieces) {
    if (scanner.feed(piece, on_item) == InboxScanner::Fed::Broken) {
      out.push_back("broken");
      return out;
    }
  }
  out.push_back(scanner.finish() ? "whole" : "broken");
  return out;
}

struct Row {
  const char* what;
  std::string answer;
  std::vector<std::string> expected;
};

TEST(InboxScanner, SplitsItemsWhereverTheAnswerIsCut) {
  const std::string long_id(5000, 'x');
  const std::vector<Row> rows = {
      {"two items",
       R"({"items":[{"id":"a","kind":"changes","body":{}},{"id":2}]})",
       {R"({"id":"a","kind":"changes","body":{}}|"a"|"changes")", R"({"id":2}|2|-)", "whole"}},
      {"brackets and escapes inside strings",
       R"({"items":[{"id":"x]}\"{[","b":"\\\"}"},{"kind":"\\"}]})",
       {R"({"id":"x]}\"{[","b":"\\\"}"}|"x]}\"{["|-)", R"({"kind":"\\"}|-|"\\")", "whole"}},
      {"other members around the items, items of any type",
       R"({"cursor":{"a":[1,"]"]},"items":[1,"s",null,[{}],-2.5e3],"more":"]"})",
       {"1|-|-", R"("s"|-|-)", "null|-|-", "[{}]|-|-", "-2.5e3|-|-", "whole"}},
      {"bytes that are no UTF-8 and a lone surrogate inside strings",
       "{\"items\":[{\"id\":\"\xff\xfe\",\"note\":\"\\ud800\"},{\"id\":\"ok\"}]}",
       {"{\"id\":\"\xff\xfe\",\"note\":\"\\ud800\"}|\"\xff\xfe\"|-", R"({"id":"ok"}|"ok"|-)",
        "whole"}},
      {"an item past the limit is measured, its id and kind still read",
       R"({"items":[{"id":"big","kind":"changes","body":"0123456789abcdef0123"},{"id":"s"}]})",
       {R"(<59 bytes>|"big"|"changes")", R"({"id":"s"}|"s"|-)", "whole"}},
      {"escaped member names",
       R"({"\u0069tems":[{"i\u0064":7,"kin\u0064":"pdf"}]})",
       {R"({"i\u0064":7,"kin\u0064":"pdf"}|7|"pdf")", "whole"}},
      {"white space everywhere",
       " {\n \"items\" : [ { \"id\" : 1 } ,\t2 ] } \r\n",
       {R"({ "id" : 1 }| 1 |-)", "2|-|-", "whole"}},
      {"the last id counts; nested ids are not the item's",
       R"({"items":[{"id":1,"body":{"id":"inner"},"id":[2,{"a":3}]}]})",
       {R"({"id":1,"body":{"id":"inner"},"id":[2,{"a":3}]}|[2,{"a":3}]|-)", "whole"}},
      {"an id too long to keep",
       R"({"items":[{"id":")" + long_id + R"("}]})",
       {"<5009 bytes>|-|-", "whole"}},
      {"only the first items member", R"({"items":[1],"items":[2]})", {"1|-|-", "whole"}},
      {"no items member", R"({"other":{"items":[1]}})", {"whole"}},
      {"items no array", R"({"items":{"id":1}})", {"whole"}},
      {"empty items", R"({"items":[]})", {"whole"}},
      {"an empty object", "{}", {"whole"}},
      {"an answer that is no object", "[1, {\"items\":[2]}]", {"whole"}},
      {"a number alone", "42", {"whole"}},
      {"null alone", " null ", {"whole"}},
      {"nothing at all", "", {"broken"}},
      {"cut before the end", R"({"items":[{"id":1},{"id":)", {"{\"id\":1}|1|-", "broken"}},
      {"something after the answer",
       R"({"items":[{"id":"a]}"}]}x)",
       {R"({"id":"a]}"}|"a]}"|-)", "broken"}},
      {"unterminated string", R"({"items":["abc]})", {"broken"}},
      {"bracket closed by the other kind", R"({"items":[{"id":1]]})", {"broken"}},
      {"a deep mismatch", R"({"items":[[[[{]]]]]})", {"broken"}},
      {"one bracket too many", R"({"items":[1]}})", {"1|-|-", "broken"}},
      {"missing colon", R"({"items" [1]})", {"broken"}},
      {"trailing comma", R"({"items":[1,]})", {"1|-|-", "broken"}},
      {"single quotes", "{'items':[]}", {"broken"}},
      {"markup", "<html><body>busy</body></html>", {"broken"}},
      {"a member with no value", R"({"a":,"items":[1]})", {"broken"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(scan({row.answer}), row.expected);
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < row.answer.size(); ++i) {
      bytes.push_back(std::string_view(row.answer).substr(i, 1));
    }
    EXPECT_EQ(scan(bytes), row.expected) << "byte by byte";
    for (std::size_t cut = 0; cut <= row.answer.size(); ++cut) {
      const std::string_view all(row.answer);
      ASSERT_EQ(scan({all.substr(0, cut), all.substr(cut)}), row.expected) << "cut at " << cut;
    }
  }
}

TEST(InboxScanner, StopsWhereAskedAndTellsThePendingItemsSize) {
  InboxScanner scanner(1000);
  std::vector<std::string> got;
  auto take_one = [&](InboxItemText&& item) {
    got.push_back(item.text);
    return false;
  };
  EXPECT_EQ(scanner.feed(R"({"items":[{"a":1}, {"b":)", take_one), InboxScanner::Fed::Stopped);
  EXPECT_EQ(got, std::vector<std::string>{R"({"a":1})"});
  EXPECT_EQ(scanner.pending(), 0u);

  InboxScanner other(1000);
  auto keep = [&](InboxItemText&&) { return true; };
  EXPECT_EQ(other.feed(R"({"items":[{"a":1}, {"b":)", keep), InboxScanner::Fed::More);
  EXPECT_EQ(other.pending(), 5u);
  EXPECT_EQ(other.feed("\"xyz", keep), InboxScanner::Fed::More);
  EXPECT_EQ(other.pending(), 9u);
}

// A stream of brackets far deeper than anything kept holds no memory for its depth.
TEST(InboxScanner, DepthBeyondTheCheckedBracketsIsOnlyCounted) {
  InboxScanner scanner(kLimit);
  std::vector<std::uint64_t> sizes;
  auto on_item = [&](InboxItemText&& item) {
    sizes.push_back(item.size);
    return true;
  };
  const std::string open(100'000, '['), close(100'000, ']');
  EXPECT_EQ(scanner.feed("{\"items\":[", on_item), InboxScanner::Fed::More);
  EXPECT_EQ(scanner.feed(open, on_item), InboxScanner::Fed::More);
  EXPECT_EQ(scanner.feed(close, on_item), InboxScanner::Fed::More);
  EXPECT_EQ(scanner.feed("]}", on_item), InboxScanner::Fed::More);
  EXPECT_TRUE(scanner.finish());
  EXPECT_EQ(sizes, std::vector<std::uint64_t>{200'000});
}

}  // namespace
}  // namespace zorvane::sync
