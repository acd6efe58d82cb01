/*
 * Checks the normal form against a table of inputs, pinning which characters are removed and which
 * count as white space. Also checks that the hash equals the SHA-256 hex digest of that form, so a
 * passage wrapped in marks or extra white space keeps its hash while a change of case does not.
 */
#include "native/study/sentence_text.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"

namespace zorvane::study {
namespace {

TEST(NormalizeSentenceText, Cases) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view out;
  };
  // Only the listed marks are removed: zero-width joiner, non-joiner, space, the Arabic letter
  // mark and U+FEFF all stay. No-break space, line separator and ideographic space count as white
  // space. Composed and decomposed accents stay distinct.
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

TEST(SentenceTextHash, IsTheDigestOfTheNormalFormWhateverTheWrapping) {
  const std::string plain = sentence_text_hash("Der Hund schläft.");
  EXPECT_EQ(plain, base::sha256_hex("Der Hund schläft."));
  EXPECT_EQ(plain.size(), 64u);
  EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Marks, leading and doubled spaces, a tab and a trailing line break all collapse to the plain
  // text's hash.
  EXPECT_EQ(sentence_text_hash("  \u200EDer  Hund\tschläft.\u200F\n"), plain);
  // Only the first letter's case differs, yet the hash changes, since nothing is case-folded.
  EXPECT_NE(sentence_text_hash("der Hund schläft."), plain);
}

}  // namespace
}  // namespace zorvane::study
