#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVANE_HEAP_COUNTS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORVANE_HEAP_COUNTS 1
#endif
#ifdef ZORVANE_HEAP_COUNTS
#include <sanitizer/allocator_interface.h>
#endif

namespace zorvane::base {
namespace {

#ifdef ZORVANE_HEAP_COUNTS
std::atomic<std::size_t> heap_peak{0};

void note_heap(const volatile void*, std::size_t) {
  const std::size_t now = __sanitizer_get_current_allocated_bytes();
  std::size_t seen = heap_peak.load();
  while (now > seen && !heap_peak.compare_exchange_weak(seen, now)) {
  }
}
void freed(const volatile void*) {}
#endif

// The most heap `work` held at once beyond what was held before it, as the sanitizer's
// allocator counts it; nullopt in a build without it.
std::optional<std::size_t> peak_heap(const std::function<void()>& work) {
#ifdef ZORVANE_HEAP_COUNTS
  static const int installed = __sanitizer_install_malloc_and_free_hooks(note_heap, freed);
  (void)installed;
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
  heap_peak = before;
  work();
  return heap_peak.load() - before;
#else
  work();
  return std::nullopt;
#endif
}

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
      // The escapes of a string that needs repair read as they do in any other.
      {R"(["\n\"\\\/\b\f\r\t\u00e9\ud83d\ude00\ud800)"
       "\x01\"]",
       {"\n\"\\/\b\f\r\t\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd\x01"}},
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
        std::string("[\"\x01\\q\"]"), std::string("[\"\x01\\u12\"]"), std::string(R"(["\ud800)"),
        std::string("[[[[]]]]"), std::string("[1,\x01 2]")}) {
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

// What a lenient read keeps to repair a text costs no more than the text: a string of bytes
// that each need repair is read in the memory, and within the bound, that a string of as many
// plain bytes takes, however the bad bytes lie.
TEST(JsonReader, ALenientReadOfBadBytesCostsWhatPlainBytesCost) {
  constexpr std::size_t kBytes = 1 << 20;
  std::string alternating;
  while (alternating.size() < kBytes) alternating += "\x01z\x1fy";
  std::string surrogates;
  while (surrogates.size() < kBytes) surrogates += R"(\udc00)";
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"raw control characters", std::string(kBytes, '\x01')},
      {"control characters between letters", alternating},
      {"lone surrogate escapes", surrogates},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string bad = "[\"" + row.text + "\", \"" + row.text + "\"]";
    const std::string plain = "[\"" + std::string(row.text.size(), 'a') + "\", \"" +
                              std::string(row.text.size(), 'b') + "\"]";
    std::vector<JsonRepair> repairs;
    JsonReadOptions options;
    options.lenient = true;
    options.repairs = &repairs;
    options.max_memory = 4 * kBytes;  // what the plain text fits
    bool read_bad = false;
    bool read_plain = false;
    const auto bad_peak = peak_heap([&] { read_bad = read_json(bad, options).ok(); });
    const auto plain_peak = peak_heap([&] { read_plain = read_json(plain, options).ok(); });
    EXPECT_TRUE(read_bad);
    EXPECT_TRUE(read_plain);
    EXPECT_EQ(repairs, (std::vector<JsonRepair>{{"/0", false}, {"/1", false}}));
    if (!bad_peak) GTEST_SKIP() << "heap counts need the address sanitizer's allocator";
    EXPECT_LE(*bad_peak, *plain_peak * 3 / 2) << *bad_peak << " against " << *plain_peak;
  }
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
