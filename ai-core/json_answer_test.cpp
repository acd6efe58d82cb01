/*
 * Checks parse_json_answer on the three record types, then assemble_word_analysis, the two writers
 * and passage_context_from_json. It covers answers wrapped in prose or code fences, and failures
 * whose exact message text is compared. Failures go through the failure helper, which also checks
 * the error variant, so each case compares a single string.
 */
#include "ai-core/json_answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai-core/records.hpp"

namespace zorvane::ai_core {
namespace {

// Returns a fixed marker on success, so an EXPECT_EQ against an expected message fails visibly
// instead of reading an error that is not there; on failure it also checks that the variant is
// InvalidResponse.
template <class T>
std::string failure(std::string_view answer) {
  auto r = parse_json_answer<T>(answer);
  if (r) return "(read successfully)";
  EXPECT_EQ(r.error().variant(), AiError::Variant::InvalidResponse);
  return r.error().text();
}

TEST(ParseJsonAnswer, ReadsTheObjectOutOfItsWrapping) {
  // The backticks and the "json" tag lie outside the first "{" and the last "}", so only the
  // object is read; an empty text string is still a valid line.
  auto fenced = parse_json_answer<PageLinesOutput>(
      "```json\n{\"lines\": [{\"id\": 1, \"text\": \"a\"}, {\"id\": 2, \"text\": \"\"}]}\n```");
  ASSERT_TRUE(fenced) << describe(fenced.error());
  EXPECT_EQ(fenced->lines, (std::vector<LineText>{{1, "a"}, {2, ""}}));

  // Leading prose and trailing remarks are cut off; absent optional keys leave an empty list and
  // no lemma.
  auto prose = parse_json_answer<WordAnalysisRaw>(
      "  Here is the analysis:\n{\"surface_form\": \"ketab\", \"meaning\": \"book\"}\nHope "
      "this helps! \n");
  ASSERT_TRUE(prose) << describe(prose.error());
  EXPECT_EQ(prose->surface_form, "ketab");
  EXPECT_EQ(prose->meaning, "book");
  EXPECT_TRUE(prose->other_meanings.empty());
  EXPECT_FALSE(prose->lemma);
}

TEST(ParseJsonAnswer, PageImageOutputFields) {
  // The unknown "extra" key is skipped even with a nested value, and the escaped "\n" arrives as a
  // real newline.
  auto without_language = parse_json_answer<PageImageOutput>(
      R"({"paragraphs": [{"source": "a\nb", "translation": "c", "extra": [1, {"x": null}]}]})");
  ASSERT_TRUE(without_language) << describe(without_language.error());
  EXPECT_FALSE(without_language->source_language);
  EXPECT_EQ(without_language->paragraphs, (std::vector<ParagraphPair>{{"a\nb", "c"}}));

  auto empty_page =
      parse_json_answer<PageImageOutput>(R"({"source_language": "fa", "paragraphs": []})");
  ASSERT_TRUE(empty_page);
  EXPECT_EQ(empty_page->source_language, "fa");
  EXPECT_TRUE(empty_page->paragraphs.empty());

  // null for the optional language reads the same as leaving the key out.
  auto null_language =
      parse_json_answer<PageImageOutput>(R"({"source_language": null, "paragraphs": []})");
  ASSERT_TRUE(null_language);
  EXPECT_FALSE(null_language->source_language);
}

TEST(ParseJsonAnswer, StringEscapesAreDecoded) {
  // 4294967295 is the largest u32 and is accepted; the escaped surrogate pair must combine into
  // one four-byte UTF-8 character, and the escaped slash becomes a plain "/".
  auto r = parse_json_answer<PageLinesOutput>(
      R"({"lines": [{"id": 4294967295, "text": "\u00e9\ud83d\ude00\"\\\/\t"}]})");
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(r->lines.at(0).id, 4294967295u);
  EXPECT_EQ(r->lines.at(0).text, "\xC3\xA9\xF0\x9F\x98\x80\"\\/\t");
}

TEST(ParseJsonAnswer, FailuresNameTheFaultAndWhereReadingStopped) {
  struct Case {
    const char* answer;
    const char* text;
  };
  // Columns count from 1 and point where reading stopped, while empty input and a raw newline
  // inside a string report column 0. Column 14 is the second "{", after the 12-character first
  // object and a space; for the missing field, column 20 is the inner object's closing "}", where
  // the reader learns that `text` never came.
  const std::vector<Case> lines_cases = {
      {"Sorry, I can't read this page.",
       "could not parse JSON (expected value at line 1 column 1)"},
      {"", "could not parse JSON (EOF while parsing a value at line 1 column 0)"},
      {R"({"lines":[]} {"lines":[]})",
       "could not parse JSON (trailing characters at line 1 column 14)"},
      // A "}" before the first "{" and none after it: the whole text is read.
      {R"(} {"lines": [])", "could not parse JSON (expected value at line 1 column 1)"},
      {R"({"lines": [{"id": 1.5, "text": ""}]})",
       "could not parse JSON (invalid type: floating point `1.5`, expected u32 at line 1 column "
       "21)"},
      {R"({"lines": [{"id": -1, "text": ""}]})",
       "could not parse JSON (invalid value: integer `-1`, expected u32 at line 1 column 20)"},
      {R"({"lines": [{"id": 4294967296, "text": ""}]})",
       "could not parse JSON (invalid value: integer `4294967296`, expected u32 at line 1 column "
       "28)"},
      {R"({"lines": [{"id": 1}]})",
       "could not parse JSON (missing field `text` at line 1 column 20)"},
      {R"({"lines": [5]})",
       "could not parse JSON (invalid type: integer `5`, expected struct LineText at line 1 column "
       "12)"},
      {R"({"lines": [], "lines": []})",
       "could not parse JSON (duplicate field `lines` at line 1 column 21)"},
      {"{\n  \"lines\": [\n    {\"id\": 1, \"text\": 2}\n  ]\n}",
       "could not parse JSON (invalid type: integer `2`, expected a string at line 3 column 23)"},
      {R"({"lines": [],})", "could not parse JSON (trailing comma at line 1 column 14)"},
      {R"({"lines": [)", "could not parse JSON (EOF while parsing a value at line 1 column 11)"},
      {R"({"lines": [{"id": 01, "text": ""}]})",
       "could not parse JSON (invalid number at line 1 column 20)"},
      {"{\"lines\": [{\"id\": 1, \"text\": \"a\nb\"}]}",
       "could not parse JSON (control character (\\u0000-\\u001F) found while parsing a string at "
       "line 2 column 0)"},
  };
  for (const auto& c : lines_cases) {
    EXPECT_EQ(failure<PageLinesOutput>(c.answer), c.text) << c.answer;
  }

  EXPECT_EQ(failure<PageImageOutput>("{\"source_language\": \"fa\"\n}"),
            "could not parse JSON (missing field `paragraphs` at line 2 column 1)");
  EXPECT_EQ(failure<PageImageOutput>(R"({"paragraphs": "none"})"),
            "could not parse JSON (invalid type: string \"none\", expected a sequence at line 1 "
            "column 21)");
  EXPECT_EQ(failure<PageImageOutput>(R"({"paragraphs": [{"source": "a"}]})"),
            "could not parse JSON (missing field `translation` at line 1 column 31)");
  // With no braces at all the whole answer is read, so a top-level array fails on its first
  // character.
  EXPECT_EQ(failure<PageImageOutput>("[1]"),
            "could not parse JSON (invalid type: sequence, expected struct PageImageOutput at line "
            "1 column 1)");
  EXPECT_EQ(failure<WordAnalysisRaw>(R"({"surface_form": "x"})"),
            "could not parse JSON (missing field `meaning` at line 1 column 21)");
  // Unlike the optional language, the list field does not accept null.
  EXPECT_EQ(
      failure<WordAnalysisRaw>(R"({"surface_form": "x", "meaning": "y", "other_meanings": null})"),
      "could not parse JSON (invalid type: null, expected a sequence at line 1 column 60)");
  // A wrong type in an optional field fails the whole read; the field is not skipped.
  EXPECT_EQ(failure<WordAnalysisRaw>(R"({"surface_form": "x", "lemma": true, "meaning": "y"})"),
            "could not parse JSON (invalid type: boolean `true`, expected a string at line 1 "
            "column 35)");
}

TEST(ParseJsonAnswer, DeepNestingIsRefusedNotRecursedInto) {
  // The text before the brackets is 19 characters long, so column 147 is the 128th "["; reading
  // stops there with an error instead of descending through all 10000.
  std::string answer =
      R"({"lines": [], "x": )" + std::string(10000, '[') + std::string(10000, ']') + "}";
  EXPECT_EQ(failure<PageLinesOutput>(answer),
            "could not parse JSON (recursion limit exceeded at line 1 column 147)");
}

// Only "notes" maps to the record: the singular "note" and "confidence" are unknown and skipped,
// and a null "notes" reads as absent.
TEST(ParseJsonAnswer, UnknownKeysAreSkippedIncludingTheSingularNote) {
  auto r = parse_json_answer<WordAnalysisRaw>(
      R"({"surface_form": "x", "meaning": "y", "note": "kept out", "notes": null, "confidence": 0.9})");
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_FALSE(r->notes);
}

// Required texts stay as given. Optional texts are trimmed of white space, including U+3000,
// U+00A0 and U+2003, and become absent when nothing remains. Other meanings keep their spaces,
// lose blank entries and stop at four, so "scripture", the fifth non-blank entry, falls off.
TEST(AssembleWordAnalysis, CleansOptionalTextsAndKeepsFourOtherMeanings) {
  WordAnalysisRaw raw;
  raw.surface_form = " ketab ";
  raw.meaning = "";
  raw.lemma = " \t\u3000";
  raw.part_of_speech = "  noun ";
  raw.other_meanings = {"  ", " volume", "record ", "letter", "writing", "scripture"};
  raw.notes = "\u00a0note\u2003";
  WordAnalysis a = assemble_word_analysis(raw);
  EXPECT_EQ(a.surface_form, " ketab ");
  EXPECT_EQ(a.meaning, "");
  EXPECT_FALSE(a.lemma);
  EXPECT_EQ(a.part_of_speech, "noun");
  EXPECT_EQ(a.other_meanings,
            (std::vector<std::string>{" volume", "record ", "letter", "writing"}));
  EXPECT_EQ(a.notes, "note");
  EXPECT_FALSE(a.root);
}

// Every key is written in camelCase in a fixed order, and absent optionals are written as null
// rather than left out.
TEST(WordAnalysisWriter, WritesEveryKeyInItsOrder) {
  WordAnalysis a;
  a.surface_form = "ran";
  a.lemma = "run";
  a.meaning = "moved fast";
  a.other_meanings = {"managed"};
  EXPECT_EQ(word_analysis_to_json(a).dump(),
            R"({"surfaceForm":"ran","lemma":"run","partOfSpeech":null,"meaning":"moved fast",)"
            R"("otherMeanings":["managed"],"transliteration":null,"grammar":null,"root":null,)"
            R"("notes":null})");
}

// An absent language is still written, as null, and it comes first.
TEST(PageImageOutputWriter, WritesLanguageFirstAndNullWhenAbsent) {
  PageImageOutput out{std::nullopt, {{"s", "t"}}};
  EXPECT_EQ(page_image_output_to_json(out).dump(),
            R"({"source_language":null,"paragraphs":[{"source":"s","translation":"t"}]})");
  // What is written reads back the same.
  out.source_language = "de";
  auto back = parse_json_answer<PageImageOutput>(page_image_output_to_json(out).dump());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, out);
}

// The unknown "x" is skipped and a null "before" reads as absent; with only "selected" given,
// every other field takes its default. Errors here are the bare reader messages, without the line
// and column suffix.
TEST(PassageContextReader, ReadsTheCamelCaseObject) {
  auto full = passage_context_from_json(base::Json::parse(
      R"({"selected": "s", "paragraph": "", "before": null, "after": "a", "wholePage": true, "x": 1})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (PassageContext{"s", "", std::nullopt, "a", true}));

  auto minimal = passage_context_from_json(base::Json::parse(R"({"selected": ""})"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, PassageContext{});

  struct Case {
    const char* json;
    const char* message;
  };
  // Each wrong shape fails with the reader's message, including a top-level string where an object
  // is needed.
  for (const Case& c : std::vector<Case>{
           {R"({"paragraph": "p"})", "missing field `selected`"},
           {R"({"selected": 3})", "invalid type: integer `3`, expected a string"},
           {R"({"selected": "s", "before": ["b"]})", "invalid type: sequence, expected a string"},
           {R"({"selected": "s", "wholePage": "yes"})",
            "invalid type: string \"yes\", expected a boolean"},
           {R"("text")", "invalid type: string \"text\", expected struct PassageContext"},
       }) {
    auto r = passage_context_from_json(base::Json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.message) << c.json;
  }
}

}  // namespace
}  // namespace zorvane::ai_core
