// On-device recognition over a scripted recogniser: words and their UTF-16 ranges, box
// conversion, languages, normalisation and the line finder's fallback.
#include <gtest/gtest.h>

#include "native/ocr/ocr_warm_up.hpp"
#include "native/ocr/recognize.hpp"
#include "native/ocr/scripted_recognizer.hpp"
#include "tests/support/log_capture.hpp"

namespace zorvane::ocr {
namespace {

// Bytes that are not an image: the line finder fails on them, so the fallback has nothing to
// return.
const std::vector<std::uint8_t> kJunk = {'n', 'o', 't', ' ', 'a', 'n',
                                         ' ', 'i', 'm', 'a', 'g', 'e'};

class Recognition : public ::testing::Test {
 protected:
  // Holds recognition_lock, as recognize_page_lines requires of every caller.
  AppResult<std::vector<OcrLine>> run(const std::vector<std::uint8_t>& image,
                                      std::optional<std::string> language = std::nullopt) {
    std::lock_guard lock(recognition_lock());
    return recognize_page_lines(image, language);
  }
  ScriptedRecognizer& fake() { return *scoped_.recognizer; }

  ScopedRecognizer scoped_;
};

TEST_F(Recognition, SplitsWordsByUtf16RangesAndDropsWordsWithoutBoxes) {
  Observation obs;
  // Units: a 0, spaces 1 and 2, b 3, space 4, emoji 5 and 6, space 7, c 8. The emoji's word at 5
  // with length 2 overlaps none of the ranges at 0, 3 and 8.
  obs.candidate = "a  b \U0001F600 c";  // the emoji counts two units: c is at 8
  obs.confidence = 0.5f;
  obs.box = {0.1, 0.7, 0.5, 0.1};  // bottom-left origin
  obs.ranges = {
      {0, 1, {0.1, 0.7, 0.05, 0.1}}, {3, 1, {0.2, 0.7, 0.05, 0.1}}, {8, 1, {0.4, 0.7, 0.05, 0.1}}};
  Observation blank;
  blank.candidate = "   ";
  Observation none;
  // The blank and the candidate-less observations are both dropped, leaving one line.
  fake().observations = {obs, blank, none};
  auto lines = run(warm_up_image());
  ASSERT_TRUE(lines.ok());
  ASSERT_EQ(lines->size(), 1u);
  const auto& line = lines->at(0);
  EXPECT_EQ(line.text, "a  b \U0001F600 c");
  EXPECT_EQ(line.confidence, 0.5f);
  EXPECT_NEAR(line.box.y, 1 - 0.7 - 0.1, 1e-12);
  ASSERT_EQ(line.words.size(), 3u);  // the emoji has no box of its own
  EXPECT_EQ(line.words[0].text, "a");
  EXPECT_EQ(line.words[1].text, "b");
  EXPECT_EQ(line.words[2].text, "c");
  EXPECT_DOUBLE_EQ(line.words[2].box.x, 0.4);
}

TEST_F(Recognition, ClampsEachBoxValueOnItsOwn) {
  Observation obs;
  obs.candidate = "x";
  obs.box = {-0.1, 0.5, 1.2, 0.6};  // above the top edge and left of the image
  fake().observations = {obs};
  auto lines = run(warm_up_image());
  ASSERT_TRUE(lines.ok());
  // x clamps to 0, y = 1 - 0.5 - 0.6 = -0.1 clamps to 0, w clamps to 1, and h stays 0.6, so the
  // box is cut at the edges rather than moved.
  EXPECT_EQ(lines->at(0).box, (NormRect{0.0, 0.0, 1.0, 0.6}));
}

TEST_F(Recognition, LanguagesAndPersianLetters) {
  Observation obs;
  obs.candidate = "\u0643\u062A\u0627\u0628 \u064A";
  obs.ranges = {{0, 4, {0.1, 0.1, 0.1, 0.1}}};
  fake().observations = {obs};
  auto fa = run(warm_up_image(), "fa");
  ASSERT_TRUE(fa.ok());
  EXPECT_EQ(fake().calls.back(), (std::optional<std::vector<std::string>>{{"ar-SA"}}));
  EXPECT_EQ(fa->at(0).text, "\u06A9\u062A\u0627\u0628 \u06CC");
  EXPECT_EQ(fa->at(0).words.at(0).text, "\u06A9\u062A\u0627\u0628");
  auto automatic = run(warm_up_image(), "");
  // An empty tag means detection: the recogniser gets no languages, and the text is left as read.
  EXPECT_EQ(fake().calls.back(), std::nullopt);
  EXPECT_EQ(automatic->at(0).text, obs.candidate);

  const auto calls = fake().calls.size();
  // ja is refused while the languages are resolved, before the recogniser is called.
  auto refused = run(warm_up_image(), "ja");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(app_error_kind(refused.error()), "unsupported");
  EXPECT_EQ(fake().calls.size(), calls);  // the recogniser was not asked
}

TEST_F(Recognition, FailureFallsBackToLineBoxesOrTheError) {
  test_support::LogCapture log("zorvane_lib=warn");
  fake().failure = "the model is not loaded";
  // The warm-up image gives the line finder no lines, so the failure turns into an empty success
  // plus a warning.
  auto blank = run(warm_up_image());
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());
  EXPECT_TRUE(
      log.contains("text recognition failed, finding the lines only: text recognition failed: "
                   "the model is not loaded"));
  // Here the line finder fails too, so the recogniser's prefixed error is returned instead.
  auto junk = run(kJunk);
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(app_error_message(junk.error()), "text recognition failed: the model is not loaded");
}

}  // namespace
}  // namespace zorvane::ocr
