/*
 * Checks the UTF-8 helpers with table-driven cases, each pairing an input with its expected result
 * so a failure names the offending case. The tests cover validation of overlong, surrogate,
 * out-of-range and cut sequences, and replacement of invalid bytes one at a time during decoding.
 * They also cover the exact White_Space set, counting and cutting on scalar boundaries, and the
 * streaming lossy repair with its held-back tail. Further cases cover ASCII and full Unicode
 * lower-casing, and the sentence normal form together with its hash.
 */
#include "base/text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/crypto.hpp"

namespace zorvane::base::text {
namespace {

// Scans every code point up to U+10FFFF, so any extra or missing member of the set shows up as a
// difference.
TEST(WhiteSpaceTest, IsExactlyTheTwentyFiveCodePoints) {
  const std::vector<char32_t> expected = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
  };
  std::vector<char32_t> found;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_white_space(c)) found.push_back(c);
  }
  // Zero-width space, U+180E, U+FEFF and the C0 separators U+001C-U+001F are not in the list.
  EXPECT_EQ(found, expected);
}

TEST(Utf8Test, Validates) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"abc", true},
      {"\xC3\xA9", true},                  // é
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // 日本
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xC0\x80", false},                 // overlong NUL
      {"\xE0\x80\xAF", false},             // overlong slash
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xE6\x97", false},                 // cut short
      {"a\x80", false},                    // stray continuation byte
      {"\xFF", false},
  };
  for (const auto& [s, valid] : cases) EXPECT_EQ(is_valid_utf8(s), valid) << s;
}

TEST(Utf8Test, DecodesAndReplacesInvalidBytesOneAtATime) {
  // Trace: a ends at 1, the euro sign at 4 and U+1F600 at 8. E6 97 is cut short by z, so E6 and 97
  // each give U+FFFD and advance by one, and z ends at 11.
  const std::string s = "a\xE2\x82\xAC\xF0\x9F\x98\x80\xE6\x97z";
  std::vector<std::pair<char32_t, std::size_t>> steps;
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = decode_utf8(s, pos);
    steps.emplace_back(c, pos);
  }
  const std::vector<std::pair<char32_t, std::size_t>> expected = {
      {U'a', 1}, {0x20AC, 4}, {0x1F600, 8}, {0xFFFD, 9}, {0xFFFD, 10}, {U'z', 11}};
  EXPECT_EQ(steps, expected);
}

TEST(Utf8Test, AppendRoundTripsAndReplacesNonScalars) {
  // The first and last values of each encoding length, from one to four bytes, must decode back to
  // themselves and use up the whole output.
  for (char32_t c : {U'a', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                     char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string out;
    append_utf8(out, c);
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8(out, pos), c);
    EXPECT_EQ(pos, out.size());
  }
  std::string out;
  // A surrogate and the first value past U+10FFFF each become the three-byte U+FFFD.
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TrimTest, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"a", "a"},
      {"  a b  ", "a b"},
      {"\t\n\r\v\f", ""},
      {"\u00A0x\u3000", "x"},
      {"\u2028\u0085y z\u2029\u202F", "y z"},
      {"\u1680\u2000\u200Aw\u205F", "w"},
      {"\u200Bz\u200B", "\u200Bz\u200B"},  // zero-width space is not white space
      {"\xFF ", "\xFF"},                   // an invalid byte is kept
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(CollapseTest, TrimsAndTurnsEachInnerRunIntoOneBlank) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {"a  b", "a b"},
      {" a \t\n b\u00A0\u00A0c\u3000", "a b c"},
      {"x\u2028\u0085y", "x y"},
      {"\u65E5\u672C \u3000 \u8A9E", "\u65E5\u672C \u8A9E"},
      {"one\r\ntwo", "one two"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(collapse_white_space(in), out) << in;
}

TEST(CharsTest, CountsAndTruncatesScalarValues) {
  EXPECT_EQ(count_chars(""), 0u);
  // h, é, l, l, o, space and U+1F600 are seven scalar values in eleven bytes.
  EXPECT_EQ(count_chars("h\u00E9llo \U0001F600"), 7u);
  struct Case {
    const char* in;
    std::size_t n;
    const char* out;
  };
  const Case cases[] = {
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 5, "abc"},
      {"h\u00E9llo", 2, "h\u00E9"},
      {"\u65E5\u672C\u8A9E", 1, "\u65E5"},
      {"\U0001F600\U0001F601\U0001F602", 2, "\U0001F600\U0001F601"},
      {"a\U0001F600", 2, "a\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_chars(c.in, c.n), c.out) << c.in << " " << c.n;
}

TEST(CutBytesTest, NeverCutsInsideACodePoint) {
  struct Case {
    const char* in;
    std::size_t max;
    const char* out;
  };
  // Example: U+1F600 followed by a, with a limit of 3, gives an empty prefix because the four
  // bytes of U+1F600 cannot be split.
  const Case cases[] = {
      {"abc", 0, ""},
      {"abc", 10, "abc"},
      {"h\u00E9llo", 2, "h"},
      {"h\u00E9llo", 3, "h\u00E9"},
      {"\U0001F600a", 3, ""},
      {"\U0001F600a", 4, "\U0001F600"},
      {"\u65E5\u672C", 5, "\u65E5"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_bytes(c.in, c.max), c.out) << c.in << " " << c.max;
}

TEST(LowerTest, FoldsAsciiLettersOnly) {
  EXPECT_EQ(to_lower_ascii("Book.PDF"), "book.pdf");
  // Ä and İ are multi-byte and stay untouched; only the ASCII letters RGER change.
  EXPECT_EQ(to_lower_ascii("\u00C4RGER \u0130"), "\u00C4rger \u0130");
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\u00C4", "\u00E4"));
  EXPECT_FALSE(equals_ignoring_ascii_case("ab", "abc"));
}

TEST(TrimBytesTest, DropsOnlyTheGivenBytesAtBothEnds) {
  EXPECT_EQ(trim_bytes(" \tkey: a b\r\n", " \t\r\n"), "key: a b");
  // A carriage return that is not listed in blanks stops trimming at both ends, so the space
  // inside it stays too.
  EXPECT_EQ(trim_bytes("\r value\r", " \t"), "\r value\r");
  EXPECT_EQ(trim_bytes(" \t ", " \t"), "");
  // U+00A0 is two bytes, neither of which is in the blank set, so nothing is removed.
  EXPECT_EQ(trim_bytes("\u00A0x\u00A0", " \t"), "\u00A0x\u00A0");
}

TEST(Utf8LossyTest, ReplacesEachBrokenSequenceOnceAndHoldsBackACutEnd) {
  struct Case {
    std::string in;
    std::string out;
    std::size_t held;
  };
  const Case cases[] = {
      {"plain ascii text", "plain ascii text", 0},
      {"h\u00E9", "h\u00E9", 0},
      {"a\xE2\x82", "a", 2},                      // a euro sign cut after two bytes
      {"a\xE2\x82z", "a\uFFFDz", 0},              // the same two bytes inside: one replacement
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", 0},  // a surrogate: each byte
      {"\xFF\xFE", "\uFFFD\uFFFD", 0},
      {"\xF0\x9F\x98", "", 3},
  };
  // held is the number of bytes left out at the end, and out must hold only the repaired prefix.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(utf8_append_lossy(out, c.in), c.held) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  // The two held-back bytes of the cut euro sign come out as one U+FFFD, because no more input
  // follows.
  EXPECT_EQ(utf8_lossy("a\xE2\x82"), "a\uFFFD");
}

TEST(LowerTest, UnicodeFullMapping) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u00C9MILE", "\u00E9mile"},
      {"SCAN.PDF", "scan.pdf"},
      {"\u0130", "i\u0307"},  // one letter becomes two
      {"\u0394\u039F\u039C", "\u03B4\u03BF\u03BC"},
      {std::string("a\xFF") + "B", "a\uFFFDb"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_lower_unicode(in), out) << in;
}

// Marks are removed before white space is collapsed, and the cases with a mark between letters and
// a mark between spaces pin down that order.
TEST(NormalizeSentenceText, Cases) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain", "Bonjour le monde", "Bonjour le monde"},
      {"isolates, tab and spaces, line break", "\u2067Hello\t  world\u2069\n", "Hello world"},
      {"only marks and white space", "\u200E \u202A\t\u2066\u00A0\u200F", ""},
      {"mark between letters joins them", "ab\u200Ecd", "abcd"},
      {"mark between spaces leaves one run", "a \u202E b", "a b"},
      {"every listed mark", "\u200E\u200F\u202A\u202B\u202C\u202D\u202Ex\u2066\u2067\u2068\u2069",
       "x"},
      {"zero-width joiner stays", "\u0915\u094D\u200D\u0937", "\u0915\u094D\u200D\u0937"},
      {"other format characters stay", "a\u061Cb\u200Bc\u200Cd\uFEFF",
       "a\u061Cb\u200Bc\u200Cd\uFEFF"},
      {"no-break, line separator, ideographic space", "\u00A0one\u2028two\u3000three\u3000",
       "one two three"},
      {"no case folding or normal form", "E\u0301 \u00C9", "E\u0301 \u00C9"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_sentence_text(c.in), c.out);
  }
}

// Marks, a tab, doubled spaces and a trailing newline around the same sentence give the same
// digest, while a change of case gives a different one.
TEST(SentenceTextHash, IsTheDigestOfTheNormalFormWhateverTheWrapping) {
  const std::string plain = sentence_text_hash("Der Hund schläft.");
  // The hash is exactly sha256_hex of text that is already in normal form.
  EXPECT_EQ(plain, sha256_hex("Der Hund schläft."));
  EXPECT_EQ(plain.size(), 64u);
  EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(sentence_text_hash("  \u200EDer  Hund\tschläft.\u200F\n"), plain);
  EXPECT_NE(sentence_text_hash("der Hund schläft."), plain);
}

}  // namespace
}  // namespace zorvane::base::text
