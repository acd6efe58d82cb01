// Laying AI-read text over recognised word boxes.
#include <gtest/gtest.h>

#include "native/ocr/align.hpp"

namespace zorvane::ocr {
namespace {

// Every test line has the box {0.1, 0.2, 0.8, 0.05}. Alignment spreads tokens over this box and
// gives each word box its y and h.
OcrLine line(std::string text, std::vector<OcrWord> words, float confidence = 0.5f) {
  return OcrLine{std::move(text), confidence, {0.1, 0.2, 0.8, 0.05}, std::move(words)};
}

// The word boxes use y 0.21 and h 0.03, which differ from the line's values, so the tests can show
// that aligned words take the line's y and h instead.
OcrWord word(double x, double w) { return OcrWord{"?", {x, 0.21, w, 0.03}}; }

// The asserted numbers fit a share by character count with the space counted. "ab cd" is 5
// characters on the 0.2 box, so "ab" gets 2/5 × 0.2 = 0.08 and "cd" starts 3/5 of the way in, at
// 0.1 + 0.12. "ef" takes the 0.1 box whole.
TEST(Alignment, WorkedExampleGivesTwoTokensToTheWiderBox) {
  const auto out = align_ai_lines({line("?? ?", {word(0.1, 0.2), word(0.4, 0.1)})},
                                  {{1, "ab cd ef"}}, std::nullopt);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].words.size(), 3u);
  EXPECT_EQ(out[0].words[0].text, "ab");
  EXPECT_DOUBLE_EQ(out[0].words[0].box.x, 0.1);
  EXPECT_NEAR(out[0].words[0].box.w, 0.08, 1e-12);
  EXPECT_EQ(out[0].words[1].text, "cd");
  EXPECT_NEAR(out[0].words[1].box.x, 0.1 + 0.12, 1e-12);
  EXPECT_EQ(out[0].words[2].text, "ef");
  EXPECT_DOUBLE_EQ(out[0].words[2].box.x, 0.4);
  EXPECT_DOUBLE_EQ(out[0].words[2].box.w, 0.1);
  // Word boxes take the line's y and h; the line keeps its box and reads with confidence 1.
  EXPECT_DOUBLE_EQ(out[0].words[2].box.y, 0.2);
  EXPECT_DOUBLE_EQ(out[0].words[2].box.h, 0.05);
  EXPECT_EQ(out[0].box, (NormRect{0.1, 0.2, 0.8, 0.05}));
  EXPECT_EQ(out[0].confidence, 1.0f);
  EXPECT_EQ(out[0].text, "ab cd ef");
}

// Answer entries are numbered from 1, so entries 0 and 9 match no line. A blank entry (plain and
// ideographic spaces) drops its line, and so does a line with no entry and no text. When an entry
// repeats, the first one is kept, which leaves two lines.
TEST(Alignment, AnswersMissingBlankRepeatedOrOutOfRange) {
  const std::vector<OcrLine> recognized = {
      line("kept", {word(0.1, 0.2)}, 0.3f),  // 1: no entry → unchanged
      line("", {}),                          // 2: no entry, no text → dropped
      line("gone", {word(0.1, 0.2)}),        // 3: whitespace entry → dropped
      line("x", {word(0.1, 0.2)}),           // 4: first of two entries wins
  };
  const auto out = align_ai_lines(
      recognized, {{0, "zero"}, {3, " \u3000 "}, {4, "first"}, {4, "second"}, {9, "nine"}},
      std::nullopt);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], recognized[0]);
  EXPECT_EQ(out[1].text, "first");
}

// With fewer tokens than boxes, or no boxes at all, the single token gets the whole line box. Its
// text is trimmed of the answer's surrounding spaces.
TEST(Alignment, FewerTokensThanBoxesOrNoBoxesSpreadOverTheLine) {
  for (const auto& words : {std::vector<OcrWord>{word(0.1, 0.2), word(0.4, 0.1), word(0.6, 0.1)},
                            std::vector<OcrWord>{}}) {
    const auto out = align_ai_lines({line("", words)}, {{1, "  hello  "}}, std::nullopt);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].words.size(), 1u);
    EXPECT_EQ(out[0].text, "hello");
    EXPECT_EQ(out[0].words[0].box, (NormRect{0.1, 0.2, 0.8, 0.05}));
  }
}

// When the counts match, each token takes its own box's x. Boxes of zero width still yield one
// word per token.
TEST(Alignment, OneTokenPerBoxWhenCountsMatchAndZeroWidthsStillWork) {
  const auto out =
      align_ai_lines({line("", {word(0.1, 0.3), word(0.5, 0.3)})}, {{1, "one two"}}, std::nullopt);
  ASSERT_EQ(out[0].words.size(), 2u);
  EXPECT_EQ(out[0].words[0].box.x, 0.1);
  EXPECT_EQ(out[0].words[1].box.x, 0.5);
  const auto zero =
      align_ai_lines({line("", {word(0.1, 0.0), word(0.5, 0.0)})}, {{1, "a b c d"}}, std::nullopt);
  ASSERT_EQ(zero[0].words.size(), 4u);
}

// Counting the space, F = 3 + 1 + 2. The first token is placed at the right end, at x = 0.6 × (1 −
// 3/6) = 0.3 with w 0.3. The second starts at 0 with w 0.6 × 2/6 = 0.2.
TEST(Alignment, RightToLeftTokensStartAtTheRightEnd) {
  // Two Arabic tokens of 3 and 2 letters in one box: F = 6.
  const auto words =
      split_tokens_over_box({"\u0633\u0644\u0627", "\u0645\u0646"}, {0.0, 0.1, 0.6, 0.05});
  ASSERT_EQ(words.size(), 2u);
  EXPECT_NEAR(words[0].box.x, 0.6 * (1 - 3.0 / 6), 1e-12);
  EXPECT_NEAR(words[0].box.w, 0.3, 1e-12);
  EXPECT_NEAR(words[1].box.x, 0.0, 1e-12);
  EXPECT_NEAR(words[1].box.w, 0.2, 1e-12);
  // Persian answers are normalised before they are split.
  const auto out = align_ai_lines({line("", {})}, {{1, "\u0643\u062A\u0627\u0628"}}, "fa");
  EXPECT_EQ(out[0].text, "\u06A9\u062A\u0627\u0628");
}

// There are 401 tokens, one more than kMaxAlignedTokens, so they are spread over the line box
// rather than matched. The first word starts at the line's x of 0.1, and the last lies near its
// right end at 0.9.
TEST(Alignment, RunawayAnswerIsSpreadOverTheLine) {
  std::string text;
  for (std::size_t i = 0; i < kMaxAlignedTokens + 1; ++i) text += "w ";
  const auto out =
      align_ai_lines({line("", {word(0.1, 0.4), word(0.5, 0.4)})}, {{1, text}}, std::nullopt);
  ASSERT_EQ(out[0].words.size(), kMaxAlignedTokens + 1);
  EXPECT_DOUBLE_EQ(out[0].words[0].box.x, 0.1);
  EXPECT_GT(out[0].words.back().box.x, 0.85);
}

}  // namespace
}  // namespace zorvane::ocr
