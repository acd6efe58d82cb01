// The JSON form of recognised lines: key order, number forms, and what the readers refuse.
#include <gtest/gtest.h>

#include "native/ocr/records.hpp"

namespace zorvane::ocr {
namespace {

TEST(OcrRecords, WritesKeysInFixedOrderAndShortestNumbers) {
  // Zero values, the confidence included, are written as 0.0, not 0.
  EXPECT_EQ(write_ocr_lines({OcrLine{"a", 0.0f, {}, {}}}),
            R"([{"text":"a","confidence":0.0,"x":0.0,"y":0.0,"w":0.0,"h":0.0,"words":[]}])");
  OcrLine line{"hi there", 0.9f, {0.1, 0.25, 0.5, 0.05}, {{"hi", {0.1, 0.25, 0.2, 0.05}}}};
  // 0.9f comes out as 0.9, not as the float's longer exact double.
  EXPECT_EQ(write_ocr_lines({line}),
            R"([{"text":"hi there","confidence":0.9,"x":0.1,"y":0.25,"w":0.5,"h":0.05,)"
            R"("words":[{"text":"hi","x":0.1,"y":0.25,"w":0.2,"h":0.05}]}])");
  // OcrResult's keys come in the order engine, lines, cached.
  EXPECT_EQ(ocr_result_to_json(OcrResult{"ai", {}, true}).dump(),
            R"({"engine":"ai","lines":[],"cached":true})");
  EXPECT_EQ(
      write_ocr_lines({OcrLine{"", 1.0f, {}, {}}}).find(R"("confidence":1.0)") != std::string::npos,
      true);
}

TEST(OcrRecords, ReadsBackWhatItWrites) {
  std::vector<OcrLine> lines = {
      {"", 0.0f, {0.1, 0.2, 0.3, 0.4}, {}},
      {"one two", 0.73f, {0.5, 0.5, 0.25, 0.125}, {{"one", {0.5, 0.5, 0.1, 0.125}}}},
  };
  // The texts compare equal after the round trip, so 0.73f survives the float to double to float
  // path.
  auto back = read_ocr_lines_text(write_ocr_lines(lines));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, lines);
}

// Each case names a part of the expected error. The last case, two arrays in a row, only has to be
// refused, since the empty text is found in any error.
TEST(OcrRecords, ReaderRefusesTheWholeListOnAnyFault) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {R"([{"text":"a","confidence":1,"x":0,"y":0,"w":0,"h":0}])", "missing field `words`"},
      {R"([{"text":"a","confidence":1,"x":0,"y":0,"w":0,"h":0,"words":[{"text":"a","x":0,"y":0,"w":0}]}])",
       "missing field `h`"},
      {R"([{"text":1,"confidence":1,"x":0,"y":0,"w":0,"h":0,"words":[]}])", "invalid type"},
      {R"([{"text":"a","confidence":"1","x":0,"y":0,"w":0,"h":0,"words":[]}])", "invalid type"},
      {R"([{"text":"a","text":"b","confidence":1,"x":0,"y":0,"w":0,"h":0,"words":[]}])",
       "duplicate"},
      {R"({"lines":[]})", "invalid type"},
      {R"([] [])", ""},
  };
  for (const auto& c : cases) {
    // The duplicate key and the trailing array are refused by the strict parse, before any field
    // is read.
    auto r = read_ocr_lines_text(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().find(c.why), std::string::npos) << c.text << " → " << r.error();
  }
  // Keys in any order, unknown keys skipped, integers accepted.
  auto ok = read_ocr_lines_text(
      R"( [{"words":[],"h":1,"w":1,"y":0,"x":0,"extra":true,"confidence":1,"text":"x"}] )");
  ASSERT_TRUE(ok.ok()) << ok.error();
  // The integer 1 reads as confidence 1.0f, while the unknown key and the spaces around the array
  // are accepted.
  EXPECT_EQ(ok->at(0).confidence, 1.0f);
}

}  // namespace
}  // namespace zorvane::ocr
