#include "native/ocr/recognition_module.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/crypto.hpp"
#include "native/documents/test_files.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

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

std::vector<std::string> texts(const std::vector<Observation>& observations) {
  std::vector<std::string> out;
  for (const auto& o : observations) out.push_back(o.candidate.value_or("<none>"));
  return out;
}

// With no language a page is read with one model, the one English uses: Tesseract tries every
// further model on each word the first is unsure of, and reading with all the installed Latin
// ones cost several readings for one. The German page tells the two apart: a German model
// reads its umlauts and ß, the English one does not.
TEST(RecognitionModule, WithoutALanguageAPageIsReadWithOneModel) {
  namespace pdf = test_support::pdf;
  test_support::TempDir dir;
  const auto book = dir.path() / "book.pdf";
  pdf::write(book, pdf::text_document({pdf::winansi("Über die Brücke gehen wir später zur Straße\n"
                                                    "Müller und Schäfer grüßen die Bäckerin")}));
  const auto prefix = dir.path() / "page";
  auto rendered = test_support::run_process(
      {"/usr/bin/pdftoppm", "-png", "-r", "150", "-singlefile", book.string(), prefix.string()});
  ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
  const auto png = bytes_of(test_support::read_file(prefix.string() + ".png"));

  auto module = recognition_module();
  ASSERT_TRUE(module) << module.error();
  std::unique_ptr<TextRecognizer> recognizer((*module)->make_recognizer());
  auto unknown = recognizer->recognize(png, std::nullopt);
  auto english = recognizer->recognize(png, std::vector<std::string>{"en-US"});
  ASSERT_TRUE(unknown && english);
  ASSERT_FALSE(unknown->empty());
  EXPECT_EQ(texts(*unknown), texts(*english));
}

}  // namespace
}  // namespace zorvane::ocr
