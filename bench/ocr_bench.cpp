// Page recognition beside the `tesseract` command: one page image of 2200 px (rendered
// from a fixture PDF as the reader sends it, JPEG quality 85), the same languages (eng).
// Ours cold (a new recogniser: language data loaded, then the page) and after warm-up
// (the same recogniser again); the command always starts cold. Ours on a German page
// without a language (a book whose language is not known yet) against it read as German.
// Then the English page under load: beside a CPU hog of 1, 2 and 3 spinning threads on
// every core, ours as a page recognition runs in the program (on the blocking pool, under
// the recognition lock, after warm-up) against the command. Sides alternate run by run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/cpu_hog.hpp"
#include "bench/paired.hpp"
#include "native/core/runtime.hpp"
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

// 40 lines of 9 words drawn from `words`, as the codes of the page's font.
std::string page_text(const std::vector<std::string>& words) {
  std::string text;
  for (int line = 0; line < 40; ++line) {
    for (int w = 0; w < 9; ++w)
      text += words[(line * 7 + w * 3) % words.size()] + (w < 8 ? " " : "");
    text += '\n';
  }
  return pdf::winansi(text);
}

// The page rendered as the reader sends it; its path, or none when pdftoppm failed.
std::optional<std::string> rendered_page(const std::filesystem::path& dir, const std::string& name,
                                         const std::string& text) {
  const auto book = dir / (name + ".pdf");
  pdf::write(book, pdf::text_document({text}));
  const auto prefix = dir / name;
  auto rendered = zorvane::test_support::run_process(
      {"/usr/bin/pdftoppm", "-jpeg", "-jpegopt", "quality=85", "-scale-to", "2200", "-singlefile",
       book.string(), prefix.string()});
  if (rendered.exit_code != 0) {
    std::fprintf(stderr, "pdftoppm failed: %s\n", rendered.err.c_str());
    return std::nullopt;
  }
  return prefix.string() + ".jpg";
}

}  // namespace

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

int main(int argc, char** argv) {
  if (zorvane::bench::run_cpu_hog_if_asked(argc, argv)) return 0;
  // Each line as it is measured: a run under load takes minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Rounds (each side once a round); fewer than five say nothing of the spread.
  constexpr int kLeastRounds = 5;
  const int runs = argc > 1 ? std::atoi(argv[1]) : kLeastRounds;
  if (argc > 2 || runs < kLeastRounds) {
    std::fprintf(stderr, "usage: ocr_bench [ROUNDS, at least %d]\n", kLeastRounds);
    return 2;
  }
  zorvane::test_support::TempDir dir;
  const auto english_page = rendered_page(
      dir.path(), "page",
      page_text({"reading", "language", "learners", "the", "page", "of", "a", "book", "with",
                 "words", "and", "sentences", "every", "line", "holds", "several"}));
  // A page the English model is unsure of, word after word.
  const auto german_page = rendered_page(
      dir.path(), "seite",
      page_text({"Über", "die", "Brücke", "gehen", "wir", "später", "zur", "Straße", "Müller",
                 "und", "Schäfer", "grüßen", "die", "Bäckerin", "während", "Fräulein"}));
  if (!english_page || !german_page) return 1;
  const std::string image_path = *english_page;
  const std::string bytes = zorvane::test_support::read_file(image_path);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::span<const std::uint8_t> image(data, bytes.size());
  const std::string german_bytes = zorvane::test_support::read_file(*german_page);
  const std::span<const std::uint8_t> german(
      reinterpret_cast<const std::uint8_t*>(german_bytes.data()), german_bytes.size());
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

  // The German page without a language (the book's not known yet) against the same page read
  // as German, both after warm-up.
  const std::optional<std::vector<std::string>> deu = std::vector<std::string>{"de-DE"};
  if (!warm->recognize(german, std::nullopt) || !warm->recognize(german, deu)) return 1;
  const auto reading = [&](std::optional<std::vector<std::string>> languages) {
    return [&, languages] {
      return bench::time_ms([&] {
        if (!warm->recognize(german, languages)) std::exit(1);
      });
    };
  };
  bench::compare("a German page without a language against German", runs,
                 {"no language", reading(std::nullopt)}, {"German", reading(deu)});

  // Under load, as ocr_page recognises: a task on the blocking pool that takes the
  // recognition lock and reads the page with the process's recogniser.
  zorvane::Runtime runtime;
  const auto page_recognition = [&] {
    std::promise<bool> done;
    auto finished = done.get_future();
    runtime.spawn_blocking([&] {
      std::lock_guard lock(zorvane::ocr::recognition_lock());
      done.set_value(zorvane::ocr::recognize_page_lines(image, "en").ok());
    });
    return finished.get();
  };
  if (!page_recognition()) return 1;  // the warm-up
  const bench::Side ours{"ours", [&] {
                           return bench::time_ms([&] {
                             if (!page_recognition()) std::exit(1);
                           });
                         }};
  const bench::Side command{"command", [&] {
                              return bench::time_ms([&] {
                                auto r = zorvane::test_support::run_process(
                                    {"/usr/bin/tesseract", image_path, "-", "-l", "eng"});
                                if (r.exit_code != 0) std::exit(1);
                              });
                            }};
  for (unsigned per_core : {1u, 2u, 3u}) {
    // Far longer than the rounds take; the hog is ended as soon as they are done.
    bench::CpuHog hog(per_core, std::chrono::seconds(60 * 2 * runs + 60));
    const auto label = fmt::format("beside a hog of {} thread(s) a core on {} cores", per_core,
                                   std::thread::hardware_concurrency());
    const auto ratio = bench::compare(label, runs, ours, command);
    fmt::print("  load average (1 min) at the end {:.1f}; ratio within 1.1: {}\n", load_average(),
               ratio.max <= 1.1 ? "yes" : "no");
  }
  return 0;
}
