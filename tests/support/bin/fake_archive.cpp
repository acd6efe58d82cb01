// Runs the fake Internet Archive for tests that start the real programs: prints its
// base URL on one line, then serves until standard input closes.
//   fake-archive                 a few public-domain books with covers and PDFs
//   fake-archive --big BYTES     also the item "big" whose PDF is BYTES long
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/crypto.hpp"
#include "tests/support/fake_archive.hpp"
#include "tests/support/pdf_fixtures.hpp"

namespace {

using nlohmann::json;
using zorvane::test_support::FakeArchive;

// A 1×1 PNG: the window shows it stretched over the cover box.
constexpr std::string_view kCoverPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg"
    "==";

struct Book {
  const char* id;
  const char* title;
  const char* creator;
  const char* year;
  const char* language;
  const char* text;
};

constexpr Book kBooks[] = {
    {"grimm-maerchen", "Kinder- und Hausmärchen", "Grimm, Jacob", "1857", "ger",
     "Es war einmal ein kleines Mädchen."},
    {"kafka-verwandlung", "Die Verwandlung", "Kafka, Franz", "1915", "ger",
     "Als Gregor Samsa eines Morgens erwachte."},
    {"goethe-faust", "Faust", "Goethe, Johann Wolfgang von", "1808", "ger",
     "Habe nun, ach! Philosophie studiert."},
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::size_t> big;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--big") big = std::stoull(argv[i + 1]);

  FakeArchive archive;
  std::vector<json> docs;
  const std::string cover = *zorvane::base::base64_decode(kCoverPng);
  for (const auto& b : kBooks) {
    docs.push_back({{"identifier", b.id},
                    {"title", b.title},
                    {"creator", b.creator},
                    {"year", b.year},
                    {"language", b.language},
                    {"imagecount", "3"},
                    {"licenseurl", "https://creativecommons.org/publicdomain/mark/1.0/"}});
    const std::string pdf =
        zorvane::test_support::pdf::build(zorvane::test_support::pdf::text_document(
            {zorvane::test_support::pdf::winansi(b.text), "2", "3"}));
    const std::string name = std::string(b.id) + ".pdf";
    archive.set_item(
        b.id, json{{{"name", name}, {"source", "original"}, {"size", std::to_string(pdf.size())}}});
    archive.set_file(b.id, name, pdf, FakeArchive::Delivery::Redirect);
    archive.set_cover(b.id, "image/png", cover);
  }
  if (big) {
    std::string body = "%PDF-1.4\n";
    body.resize(*big, 'x');
    archive.set_item(
        "big", json{{{"name", "big.pdf"}, {"source", "original"}, {"size", std::to_string(*big)}}});
    archive.set_file("big", "big.pdf", std::move(body));
  }
  archive.set_search_docs(std::move(docs));

  std::printf("%s\n", archive.url().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
