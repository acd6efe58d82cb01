/*
 * Each row names an inbox answer and the scanner's expected output, item by item and then the
 * verdict. Every row is fed whole, byte by byte, and cut in two at every position, and all three
 * must give the same output, because the scanner's state must carry across any split. Further
 * tests check the stop asked by on_item, the pending size of an unfinished item, and depths past
 * the checked brackets, where nesting is counted but the grammar is still checked.
 */
#include "native/sync/inbox_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::sync {
namespace {

// Items longer than this are measured but not kept. For example,
// {"id":"big","kind":"changes","body":"0123456789abcdef0123"} is 59 bytes, so it shows as "<59
// bytes>" while its id and kind are still read.
constexpr std::uint64_t kLimit = 48;

// A kept id or kind is raw JSON text, so a string keeps its quotes. "-" alone is no JSON value, so
// it cannot be mistaken for a kept member.
std::string show(const std::optional<std::string>& member) { return member ? *member : "-"; }

// What the scanner made of `answer` fed in the given pieces: each item as "text|id|kind" (a
// kept-out item as "<N bytes>"), then "whole" or "broken".
std::vector<std::string> scan(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> out;
  InboxScanner scanner(kLimit);
  auto on_item = [&](InboxItemText&& item) {
    // This is the rule every delivered item keeps: a kept-out item has empty text and a size past
    // the limit, and a kept item's size is its text's length.
    EXPECT_TRUE(item.too_large ? item.size > kLimit && item.text.empty()
                               : item.size == item.text.size());
    out.push_back((item.too_large ? "<" + std::to_string(item.size) + " bytes>" : item.text) + "|" +
                  show(item.id) + "|" + show(item.kind));
    return true;
  };
  for (auto piece : pieces) {
    // A broken feed ends the scan at once, and finish is never called for it. The remaining pieces
    // are not fed, because a Broken answer counts for nothing.
    if (scanner.feed(piece, on_item) == InboxScanner::Fed::Broken) {
      out.push_back("broken");
      return out;
    }
  }
  // Only finish can tell a cut-off answer. In the "cut before the end" row, the first item is
  // already delivered and finish then reports "broken".
  out.push_back(scanner.finish() ? "whole" : "broken");
  return out;
}

// `what` labels the row in the failure trace, and `expected` is scan's output for `answer`.
struct Row {
  const char* what;
  std::string answer;
  std::vector<std::string> expected;
};

TEST(InboxScanner, SplitsItemsWhereverTheAnswerIsCut) {
  // The id's 5000 bytes pass kLimit, so neither the item nor its id is kept. The item is 5000
  // bytes plus the 9 of {"id":""}, which gives the "<5009 bytes>" shown in that row.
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
      {"nothing at all: an empty inbox", "", {"whole"}},
      {"white space alone: an empty inbox", " \r\n\t ", {"whole"}},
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
      // Every byte is JSON or the answer is not.
      {"a word alone", "OK", {"broken"}},
      {"another word", "Unavailable", {"broken"}},
      {"a literal cut short", "tru", {"broken"}},
      {"a literal alone", " true", {"whole"}},
      {"two values", "{} {}", {"broken"}},
      {"a word for a member's value", R"({"items":[],"x":nope})", {"broken"}},
      {"the items' name with a byte that is no UTF-8", "{\"\xfftems\":[{\"id\":1}]}", {"broken"}},
      {"the items' name with a bad escape", R"({"item\s":[{"id":1}]})", {"broken"}},
      {"a control character in a name", "{\"items\x01\":[]}", {"broken"}},
      {"a name that is no string", R"({items:[1]})", {"broken"}},
      {"numbers as JSON spells them",
       R"({"items":[0,-0,1.5,-0.25e-3,2E+9,10e1],"n":-1})",
       {"0|-|-", "-0|-|-", "1.5|-|-", "-0.25e-3|-|-", "2E+9|-|-", "10e1|-|-", "whole"}},
      {"a leading zero", R"({"items":[01]})", {"0|-|-", "broken"}},
      {"a point with no digit after it", R"({"items":[1.]})", {"broken"}},
      {"a minus alone", "-", {"broken"}},
      {"an exponent with no digit", R"({"items":[1e+]})", {"broken"}},
      {"a plus sign", R"({"items":[+1]})", {"broken"}},
      {"a bad literal inside an item", R"({"items":[{"id":"a","x":tru}]})", {"broken"}},
      {"a capital literal", R"({"items":[True]})", {"broken"}},
      {"a member name that is no string inside an item", R"({"items":[{id:1}]})", {"broken"}},
      {"a missing colon inside an item", R"({"items":[{"id" 1}]})", {"broken"}},
      {"a missing comma inside an item", R"({"items":[{"id":1 "kind":2}]})", {"broken"}},
      {"a trailing comma inside an item", R"({"items":[{"id":[1,]}]})", {"broken"}},
      {"a quote moved from one item to the next",
       R"({"items":[{"id":"a","x":"v},{"id":"b"},{"id":"c","y":"w""}]})",
       {"broken"}},
      {"a bad escape inside an item", R"({"items":["a\q"]})", {"broken"}},
      {"a short \\u escape inside an item", R"({"items":["\u12"]})", {"broken"}},
      {"control characters in an item's strings are the item's reading to judge",
       "{\"items\":[\"a\tb\",{\"id\":\"x\x01\",\"n\":\"1\n2\"}]}",
       {"\"a\tb\"|-|-", "{\"id\":\"x\x01\",\"n\":\"1\n2\"}|\"x\x01\"|-", "whole"}},
      {"a control character in a string outside the items",
       "{\"items\":[1],\"x\":\"a\nb\"}",
       {"1|-|-", "broken"}},
      {"a control character between an item's values is no string's",
       "{\"items\":[[1,\x01 2]]}",
       {"broken"}},
      {"a number past a double inside an item is the item's reading to judge",
       R"({"items":[1e400,{"id":-1E999}]})",
       {"1e400|-|-", R"({"id":-1E999}|-1E999|-)", "whole"}},
      {"every escape, outside the items and in",
       R"({"x":"\u0041\"\\\/\b\f\n\r\t\ud83d\uDE00","items":["\u00e9\ud800x\uDC00"]})",
       {R"("\u00e9\ud800x\uDC00"|-|-)", "whole"}},
      {"a \\u escape with a letter that is no hex digit", R"({"x":"\u00g1"})", {"broken"}},
      {"a lone surrogate escape outside the items", R"({"x":"\ud800","items":[1]})", {"broken"}},
      {"a pair of surrogate escapes outside the items",
       R"({"x":"\ud83d\ude00","items":[1]})",
       {"1|-|-", "whole"}},
      {"a low surrogate escape alone outside the items", R"({"x":"\udc00"})", {"broken"}},
      {"a byte that is no UTF-8 outside the items",
       "{\"items\":[1],\"x\":\"\xc3\"}",
       {"1|-|-", "broken"}},
      {"an overlong UTF-8 form outside the items", "{\"x\":\"\xc0\xaf\"}", {"broken"}},
      {"a UTF-8 encoded surrogate outside the items", "{\"x\":\"\xed\xa0\x80\"}", {"broken"}},
      {"UTF-8 outside the items", "{\"x\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}", {"whole"}},
      {"a number past a double outside the items",
       R"({"items":[1],"n":1e400})",
       {"1|-|-", "broken"}},
      {"the largest double", "1.7976931348623157e308", {"whole"}},
      {"just under where a number rounds past a double", "-1.7976931348623158e308", {"whole"}},
      {"just over it", "1.7976931348623159e308", {"broken"}},
      {"309 digits that round past a double",
       "17976931348623159" + std::string(292, '0'),
       {"broken"}},
      {"309 digits that round to the largest",
       "17976931348623158" + std::string(292, '0'),
       {"whole"}},
      {"a tiny number", "0.000000000000000000001e-400", {"whole"}},
      {"a byte-order mark", "\xef\xbb\xbf{\"items\":[1]}", {"1|-|-", "whole"}},
      {"a byte-order mark before a word", "\xef\xbb\xbfOK", {"broken"}},
      {"a byte-order mark alone", "\xef\xbb\xbf", {"broken"}},
      {"a byte-order mark after white space", " \xef\xbb\xbf{}", {"broken"}},
      {"half a byte-order mark", "\xef\xbb{}", {"broken"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The whole answer goes in one piece.
    EXPECT_EQ(scan({row.answer}), row.expected);
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < row.answer.size(); ++i) {
      // Each one-byte view points into row.answer, which outlives `bytes`.
      bytes.push_back(std::string_view(row.answer).substr(i, 1));
    }
    EXPECT_EQ(scan(bytes), row.expected) << "byte by byte";
    // The cut runs from 0 to the full size inclusive, so an empty first or last piece is fed as
    // well. ASSERT ends the test at the first cut that differs instead of reporting every later
    // one.
    for (std::size_t cut = 0; cut <= row.answer.size(); ++cut) {
      const std::string_view all(row.answer);
      ASSERT_EQ(scan({all.substr(0, cut), all.substr(cut)}), row.expected) << "cut at " << cut;
    }
  }
}

TEST(InboxScanner, StopsWhereAskedAndTellsThePendingItemsSize) {
  // The limit is large enough that every item here is kept.
  InboxScanner scanner(1000);
  std::vector<std::string> got;
  auto take_one = [&](InboxItemText&& item) {
    got.push_back(item.text);
    // Returning false asks the scanner to stop after this item.
    return false;
  };
  // The stop comes as soon as the first item ends. The bytes after it in this feed, including the
  // start of {"b":, are not scanned.
  EXPECT_EQ(scanner.feed(R"({"items":[{"a":1}, {"b":)", take_one), InboxScanner::Fed::Stopped);
  EXPECT_EQ(got, std::vector<std::string>{R"({"a":1})"});
  // Once stopped, the scanner is between items, so pending reports 0.
  EXPECT_EQ(scanner.pending(), 0u);

  InboxScanner other(1000);
  auto keep = [&](InboxItemText&&) { return true; };
  EXPECT_EQ(other.feed(R"({"items":[{"a":1}, {"b":)", keep), InboxScanner::Fed::More);
  // The second item began at its '{' after the space, so {"b": counts 5 bytes.
  EXPECT_EQ(other.pending(), 5u);
  EXPECT_EQ(other.feed("\"xyz", keep), InboxScanner::Fed::More);
  // Pending counts across feeds: the 4 bytes of "xyz bring it from 5 to 9.
  EXPECT_EQ(other.pending(), 9u);
}

// A stream of brackets far deeper than anything kept holds no memory for its depth.
TEST(InboxScanner, DepthBeyondTheCheckedBracketsIsOnlyCounted) {
  // kLimit makes the 200000-byte item only measured, so no text of it is held.
  InboxScanner scanner(kLimit);
  std::vector<std::uint64_t> sizes;
  auto on_item = [&](InboxItemText&& item) {
    sizes.push_back(item.size);
    return true;
  };
  // Both runs are far deeper than kCheckedDepth (4096), so past that depth only the count of open
  // levels is kept.
  const std::string open(100'000, '['), close(100'000, ']');
  // This opens the envelope and the items array, and the first '[' of the next feed starts the one
  // item.
  EXPECT_EQ(scanner.feed("{\"items\":[", on_item), InboxScanner::Fed::More);
  EXPECT_EQ(scanner.feed(open, on_item), InboxScanner::Fed::More);
  EXPECT_EQ(scanner.feed(close, on_item), InboxScanner::Fed::More);
  EXPECT_EQ(scanner.feed("]}", on_item), InboxScanner::Fed::More);
  EXPECT_TRUE(scanner.finish());
  // The single item runs from the outermost '[' to its matching ']': 100000 + 100000 bytes. The
  // "]}" fed after it closes the array and the envelope.
  EXPECT_EQ(sizes, std::vector<std::uint64_t>{200'000});
}

// Past the depth whose bracket kinds are kept, a word or a missing separator is still refused.
TEST(InboxScanner, TheGrammarHoldsPastTheCheckedDepth) {
  // 5000 levels lie past kCheckedDepth, so whatever `inside` holds is read where bracket kinds are
  // no longer kept.
  const std::string open(5000, '['), close(5000, ']');
  auto deep = [&](const std::string& inside) {
    // The trailing ",2" is a second, shallow item, which shows the scanner finds the deep item's
    // true end.
    return R"({"items":[)" + open + inside + close + R"(,2]})";
  };
  // The first row's item is 5000 opening brackets, 35 bytes of inner text and 5000 closing
  // brackets, 10035 bytes in all.
  const std::vector<Row> rows = {
      {"values and members",
       deep(R"({"a":[1,{"b":null}],"c":"d"},"e",[])"),
       {"<10035 bytes>|-|-", "2|-|-", "whole"}},
      {"a word", deep(R"({"a":tru})"), {"broken"}},
      {"values with no comma", deep("1 2"), {"broken"}},
      {"a member with no value", deep(R"({"a":})"), {"broken"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(scan({row.answer}), row.expected);
    const std::string_view all(row.answer);
    // The envelope head {"items":[ is 10 bytes, so a cut at 5010 falls just after the last opening
    // bracket. The second feed then starts where only the depth is counted.
    EXPECT_EQ(scan({all.substr(0, 5010), all.substr(5010)}), row.expected);
  }
}

}  // namespace
}  // namespace zorvane::sync
