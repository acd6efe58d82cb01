#include "native/ocr/recognition_module.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/crypto.hpp"

namespace zorvane::ocr {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The program's start links neither Tesseract nor Leptonica: both come with the module
// from the program's folder on first use.
TEST(RecognitionModule, LoadsFromBesideTheProgramAndReadsImagesThroughIt) {
  auto module = recognition_module();
  ASSERT_TRUE(module) << module.error();

  const auto png = base::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAAAAACPAi4CAAAAKUlEQVR42u3MQREAAAwCIPuX1hD77SAA6VEE"
      "AoFAIBAIBAKBQCAQfA8Gpwvw4qrwDDIAAAAASUVORK5CYII=");
  ASSERT_TRUE(png);
  auto grey = decode_grey_image(bytes_of(*png));
  ASSERT_TRUE(grey) << grey.error();
  EXPECT_EQ(grey->width, 64u);
  EXPECT_EQ(grey->height, 64u);
  EXPECT_TRUE(
      std::all_of(grey->pixels.begin(), grey->pixels.end(), [](auto p) { return p == 255; }));

  struct Case {
    std::string_view bytes;
    std::string_view error;
  };
  for (const Case& c : {Case{"", "empty image data"},
                        Case{"GIF89a\x01\x00\x01\x00", "the image is neither JPEG nor PNG"}}) {
    auto refused = decode_grey_image(bytes_of(c.bytes));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
  }

  std::unique_ptr<TextRecognizer> recognizer((*module)->make_recognizer());
  const auto languages = recognizer->supported_languages();
  EXPECT_NE(std::find(languages.begin(), languages.end(), "en-US"), languages.end());
  auto lines = recognizer->recognize(bytes_of(*png), std::vector<std::string>{"en-US"});
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_TRUE(lines->empty());
}

}  // namespace
}  // namespace zorvane::ocr
