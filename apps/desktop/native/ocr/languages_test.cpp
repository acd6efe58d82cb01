// Recogniser languages for a book's tag, and the Arabic-script letter forms.
#include <gtest/gtest.h>

#include "native/ocr/languages.hpp"

namespace zorvane::ocr {
namespace {

// "ar-SA" and "ar" share the primary subtag "ar", so every Arabic-script tag gets both entries.
const std::vector<std::string> kSupported = {"en-US", "fr-FR", "zh-Hans", "zh-Hant", "ar-SA", "ar"};

// A region such as "en-GB" or "zh-Hant" does not narrow the match; only the primary subtag counts.
TEST(RecognitionLanguages, MapsTagsToSupportedEntries) {
  using L = std::vector<std::string>;
  const struct {
    std::optional<std::string> tag;
    std::optional<L> expect;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"en", L{"en-US"}},
      {"en-GB", L{"en-US"}},
      {"zh", L{"zh-Hans", "zh-Hant"}},
      {"zh-Hant", L{"zh-Hans", "zh-Hant"}},
      {"fa", L{"ar-SA", "ar"}},
      {"fa-IR", L{"ar-SA", "ar"}},
      {"fa_IR", L{"ar-SA", "ar"}},
      {"ckb", L{"ar-SA", "ar"}},
      {"ota", L{"ar-SA", "ar"}},
  };
  for (const auto& c : cases) {
    auto r = recognition_languages_for(c.tag, kSupported);
    ASSERT_TRUE(r.ok()) << c.tag.value_or("<none>");
    EXPECT_EQ(*r, c.expect) << c.tag.value_or("<none>");
  }
}

// "EN" fails because the subtag comparison is case-sensitive. "xx" has no known name, so the
// message shows the tag itself. An empty supported list refuses even English.
TEST(RecognitionLanguages, RefusesWhatTheDeviceCannotRead) {
  const struct {
    std::string tag;
    std::vector<std::string> supported;
    std::string name;
  } cases[] = {
      {"EN", kSupported, "English"},
      {"xx", kSupported, "xx"},
      {"ja", kSupported, "Japanese"},
      {"en", {}, "English"},
  };
  for (const auto& c : cases) {
    auto r = recognition_languages_for(c.tag, c.supported);
    ASSERT_FALSE(r.ok()) << c.tag;
    EXPECT_EQ(app_error_kind(r.error()), "unsupported");
    EXPECT_EQ(app_error_message(r.error()),
              "Text recognition on this computer can't read " + c.name +
                  " yet. Use \u201CTranslate page\u201D to read this page with AI instead.");
  }
  // With no tag, nothing is checked, so an empty supported list still succeeds.
  EXPECT_TRUE(recognition_languages_for(std::nullopt, {}).ok());
}

// Only the exact tags fa, ur, ps and ckb change letters, and only fa also turns teh marbuta into
// heh.
TEST(LetterNormalisation, ReplacesLettersByWholeTag) {
  const std::string arabic = "\u064A\u0649\u0643\u0629";  // yeh, alef maksura, kaf, teh marbuta
  const struct {
    std::optional<std::string> tag;
    std::string expect;
  } cases[] = {
      {"fa", "\u06CC\u06CC\u06A9\u0647"},
      {"ur", "\u06CC\u06CC\u06A9\u0629"},
      {"ps", "\u06CC\u06CC\u06A9\u0629"},
      {"ckb", "\u06CC\u06CC\u06A9\u0629"},
      {"fa-IR", arabic},
      {"ar", arabic},
      {"sd", arabic},
      {std::nullopt, arabic},
  };
  for (const auto& c : cases) {
    // The leading "x " checks that text outside the replaced letters is left as it was.
    EXPECT_EQ(normalize_arabic_script_letters("x " + arabic, c.tag), "x " + c.expect)
        << c.tag.value_or("<none>");
  }
}

}  // namespace
}  // namespace zorvane::ocr
