// ocr_page through zorvane-cmd with the real recogniser: a page rendered from a fixture
// PDF is read into lines and word boxes, and the second call answers from the cache.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto.hpp"
#include "base/json_strict.hpp"
#include "native/documents/test_files.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zorvane_cmd.hpp"

namespace zorvane::ocr {
namespace {

namespace pdf = zorvane::test_support::pdf;

class OcrCli : public ::testing::Test {
 protected:
  // The arguments go on standard input: a page image is too long for a command line.
  zorvane::test_support::ProcessResult run(const std::string& command, const std::string& args) {
    return cmd_.run_args({command, "-"}, args);
  }
  base::Json result(const zorvane::test_support::ProcessResult& r) {
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    auto parsed = base::parse_json_strict(r.out);
    EXPECT_TRUE(parsed.ok()) << r.out;
    return parsed.ok() ? (*parsed)["ok"] : base::Json();
  }
  zorvane::test_support::ZorvaneCmdRunner cmd_{{{"ZORVANE_LOG", "zorvane_lib=info"}}};
  zorvane::test_support::TempDir dir_;
};

TEST_F(OcrCli, RecognisesARenderedPageThenAnswersFromTheCache) {
  const auto book = dir_.path() / "book.pdf";
  pdf::write(book, pdf::text_document({"The quick brown fox jumps\nover the lazy dog"}));
  const auto prefix = dir_.path() / "page";
  auto rendered =
      zorvane::test_support::run_process({"/usr/bin/pdftoppm", "-png", "-r", "150", "-f", "1", "-l",
                                          "1", "-singlefile", book.string(), prefix.string()});
  ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
  const std::string png = test_support::read_file(prefix.string() + ".png");

  const std::string id =
      result(run("open_document", base::Json({{"path", book.string()}}).dump()))["document"]["id"];
  const std::string args =
      base::Json(
          {{"req", {{"documentId", id}, {"page", 1}, {"imageBase64", base::base64_encode(png)}}}})
          .dump();

  auto first = run("ocr_page", args);
  const base::Json page = result(first);
  EXPECT_EQ(page["engine"], "apple-vision");
  EXPECT_EQ(page["cached"], false);
  std::vector<std::string> words;
  for (const auto& line : page["lines"]) {
    EXPECT_GT(line["confidence"].get<double>(), 0.5);
    for (const auto& w : line["words"]) {
      words.push_back(w["text"]);
      // A word box lies inside the page and inside the upper part where the text is.
      EXPECT_GE(w["x"].get<double>(), 0.0);
      EXPECT_LE(w["x"].get<double>() + w["w"].get<double>(), 1.0);
      EXPECT_LT(w["y"].get<double>(), 0.5);
      EXPECT_GT(w["h"].get<double>(), 0.0);
    }
  }
  EXPECT_EQ(words, (std::vector<std::string>{"The", "quick", "brown", "fox", "jumps", "over", "the",
                                             "lazy", "dog"}));
  EXPECT_NE(first.err.find("page recognized page=1 lines=2"), std::string::npos) << first.err;

  auto second = run("ocr_page", args);
  const base::Json again = result(second);
  EXPECT_EQ(again["cached"], true);
  EXPECT_EQ(again["lines"], page["lines"]);
  EXPECT_EQ(second.err.find("page recognized"), std::string::npos) << second.err;
}

TEST_F(OcrCli, OversizedImageIsRefusedBeforeDecoding) {
  // A PNG header claiming 8000 × 8000 pixels, with no pixel data behind it.
  const std::string header =
      base::base64_decode("iVBORw0KGgoAAAANSUhEUgAAH0AAAB9ACAAAAAAjmvIoAAAAAElFTkSuQmCC").value();
  const std::string id = result(run("open_document", [&] {
    const auto book = dir_.path() / "scan.pdf";
    pdf::write(book, pdf::image_only_document(1));
    return base::Json({{"path", book.string()}}).dump();
  }()))["document"]["id"];
  auto out =
      run("ocr_page",
          base::Json(
              {{"req",
                {{"documentId", id}, {"page", 1}, {"imageBase64", base::base64_encode(header)}}}})
              .dump());
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_NE(
      out.out.find("text recognition failed: the image has 8000 × 8000 pixels, more than 40000000"),
      std::string::npos)
      << out.out;
}

}  // namespace
}  // namespace zorvane::ocr
