// Page recognition beside the `tesseract` command: one page image of 2200 px (rendered
// from a fixture PDF as the reader sends it, JPEG quality 85), the same languages (eng).
// Ours cold (a new recogniser: language data loaded, then the page) and after warm-up
// (the same recogniser again); the command always starts cold. Sides alternate run by run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/paired.hpp"
#include "native/documents/test_files.hpp"
#include "native/ocr/recognition_module.hpp"
#include "native/ocr/recognize.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace pdf = zorvane::test_support::pdf;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string page_text() {
  std::string text;
  const char* words[] = {"reading", "language", "learners", "the",    "page", "of",
                         "a",       "book",     "with",     "words",  "and",  "sentences",
                         "every",   "line",     "holds",    "several"};
  for (int line = 0; line < 40; ++line) {
    for (int w = 0; w < 9; ++w)
      text += std::string(words[(line * 7 + w * 3) % 16]) + (w < 8 ? " " : "");
    text += '\n';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Rounds (each side once a round); fewer than five say nothing of the spread.
  constexpr int kLeastRounds = 5;
  const int runs = argc > 1 ? std::atoi(argv[1]) : kLeastRounds;
  if (argc > 2 || runs < kLeastRounds) {
    std::fprintf(stderr, "usage: ocr_bench [ROUNDS, at least %d]\n", kLeastRounds);
    return 2;
  }
  zorvane::test_support::TempDir dir;
  const auto book = dir.path() / "page.pdf";
  pdf::write(book, pdf::text_document({page_text()}));
  const auto prefix = dir.path() / "page";
  auto rendered = zorvane::test_support::run_process(
      {"/usr/bin/pdftoppm", "-jpeg", "-jpegopt", "quality=85", "-scale-to", "2200", "-singlefile",
       book.string(), prefix.string()});
  if (rendered.exit_code != 0) {
    std::fprintf(stderr, "pdftoppm failed: %s\n", rendered.err.c_str());
    return 1;
  }
  const std::string image_path = prefix.string() + ".jpg";
  const std::string bytes = zorvane::test_support::read_file(image_path);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::span<const std::uint8_t> image(data, bytes.size());
  const std::optional<std::vector<std::string>> eng = std::vector<std::string>{"en-US"};

  auto module = zorvane::ocr::recognition_module();
  if (!module) {
    fmt::print("{}\n", module.error());
    return 1;
  }
  const auto fresh_recognizer = [&] {
    return std::unique_ptr<zorvane::ocr::TextRecognizer>((*module)->make_recognizer());
  };
  auto warm = fresh_recognizer();
  if (!warm->recognize(image, eng)) return 1;  // the warm-up

  std::vector<double> cold_ms, warm_ms, command_ms;
  std::size_t words_ours = 0;
  for (int i = 0; i < runs; ++i) {
    // Rotate the order so no side always runs first.
    for (int k = 0; k < 3; ++k) {
      switch ((i + k) % 3) {
        case 0: {
          const auto t = Clock::now();
          auto r = fresh_recognizer()->recognize(image, eng);
          cold_ms.push_back(ms_since(t));
          if (!r) return 1;
          break;
        }
        case 1: {
          const auto t = Clock::now();
          auto r = warm->recognize(image, eng);
          warm_ms.push_back(ms_since(t));
          if (!r) return 1;
          words_ours = 0;
          for (const auto& o : *r) words_ours += o.ranges.size();
          break;
        }
        case 2: {
          const auto t = Clock::now();
          auto r = zorvane::test_support::run_process(
              {"/usr/bin/tesseract", image_path, "-", "-l", "eng"});
          command_ms.push_back(ms_since(t));
          if (r.exit_code != 0) return 1;
          break;
        }
      }
    }
  }
  namespace bench = zorvane::bench;
  const auto cmd = bench::spread(command_ms);
  const auto line = [&](const char* label, const std::vector<double>& ms) {
    const auto side = bench::spread(ms);
    std::vector<double> ratio;
    for (std::size_t i = 0; i < ms.size(); ++i) ratio.push_back(ms[i] / command_ms[i]);
    const auto r = bench::spread(ratio);
    fmt::print("{:<30}{:8.1f} / {:8.1f} / {:8.1f} ms  ratio {:.3f} / {:.3f} / {:.3f}\n", label,
               side.min, side.median, side.max, r.min, r.median, r.max);
  };
  fmt::print(
      "page image {} bytes, 2200 px, languages eng, {} rounds, {} words read; "
      "min / median / max\n",
      bytes.size(), runs, words_ours);
  fmt::print("{:<30}{:8.1f} / {:8.1f} / {:8.1f} ms\n", "tesseract command (cold)", cmd.min,
             cmd.median, cmd.max);
  line("ours cold (new recogniser)", cold_ms);
  line("ours after warm-up", warm_ms);
  return 0;
}
