/*
 * Checks the hand-written JSON writers in json_text against the tree's own dump. Each string and
 * number case is written both ways, and the two texts must be equal, so the writers stay byte for
 * byte the same as the tree. The last test fixes the exact forms for optionals, keys and booleans.
 */
#include "base/json_text.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/json_strict.hpp"

namespace zorvane::base::json_text {
namespace {

std::string tree(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

TEST(JsonText, StringsAreWrittenAsTheTreeWritesThem) {
  static constexpr char kControls[] = "tab\tnew\nline\rform\fback\b nul\0 unit\x1F del\x7F";
  const std::string cases[] = {
      "",
      "plain ascii / path.pdf",
      "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x96",  // kept as UTF-8
      "quote \" backslash \\ slash /",
      std::string(kControls, sizeof kControls - 1),
      "\xE2\x80\xA8 line separator",
      "bad \xFF byte",
      "cut \xE6\x97",       // a sequence the text ends inside
      "overlong \xC0\xAF",  // refused forms are replaced
      "surrogate \xED\xA0\x80 end",
      "\xF4\x90\x80\x80 above the last code point",
  };
  for (const auto& value : cases) {
    // Starting from "[" shows that string appends to what `out` already holds rather than
    // replacing it.
    std::string out = "[";
    string(out, value);
    EXPECT_EQ(out, "[" + tree(value)) << tree(value);
  }
}

// Covers signed zero, fractions with no short decimal form, very small and very large exponents,
// and the non-finite values; each must come out as whatever text the tree writes for it.
TEST(JsonText, NumbersAreWrittenAsTheTreeWritesThem) {
  const double reals[] = {0.0,
                          -0.0,
                          0.5,
                          1.25,
                          1.0,
                          0.1,
                          1.0 / 3,
                          1e-7,
                          1e21,
                          1e300,
                          -2.5,
                          8.0,
                          123456789.125,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::infinity(),
                          std::nan("")};
  for (const double v : reals) {
    std::string out;
    number(out, v);
    EXPECT_EQ(out, tree(v));
  }
  // Checks a value just past 32 bits and both 64-bit extremes.
  const std::int64_t integers[] = {0,
                                   1,
                                   -1,
                                   4294967295,
                                   std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
  for (const auto v : integers) {
    std::string out;
    number(out, v);
    EXPECT_EQ(out, tree(v));
  }
}

// The commas are added by hand between calls. key writes the quoted name with its colon, so the
// last pair reads "k":true.
TEST(JsonText, OptionalsAreTheValueOrNull) {
  std::string out;
  optional(out, std::optional<std::string>());
  out += ',';
  optional(out, std::optional<std::string>("a\"b"));
  out += ',';
  optional(out, std::optional<std::uint32_t>(4294967295u));
  out += ',';
  optional(out, std::optional<bool>(false));
  out += ',';
  key(out, "k");
  boolean(out, true);
  EXPECT_EQ(out, R"(null,"a\"b",4294967295,false,"k":true)");
}

}  // namespace
}  // namespace zorvane::base::json_text
