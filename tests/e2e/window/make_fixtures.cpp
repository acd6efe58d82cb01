// Writes the window tests' PDF files into a folder and prints their paths as JSON.
// Usage: zorvane-window-fixtures <folder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/support/pdf_fixtures.hpp"

namespace pdf = zorvane::test_support::pdf;

namespace {

// Words of the books' prose; the accented ones are what the search tests look
// for. Every line is drawn from them anew, so no page repeats another's text
// (a paragraph found on the neighbouring pages counts as a running head).
const std::vector<std::string> kWords = {
    "the",      "baker",  "opened",  "small", "café",   "river",  "élève",   "carried",
    "books",    "across", "old",     "stone", "bridge", "nobody", "valley",  "naïve",
    "painting", "déjà",   "vu",      "Zoë",   "train",  "garçon", "brought", "bread",
    "butter",   "bowl",   "warm",    "soup",  "rain",   "roofs",  "village", "slept",
    "letter",   "city",   "harvest", "fair",  "walked", "canal",  "lamps",   "teacher",
    "wrote",    "long",   "word",    "board", "bells",  "market", "voices",  "façade",
    "crème",    "rôle",   "señor",   "über",  "and",    "with",   "of",      "in",
};

// One line of prose, 7 to 11 words, the same for the same seed.
std::string prose_line(unsigned seed) {
  unsigned state = seed * 2654435761U + 12345U;
  const auto next = [&] {
    state = state * 1103515245U + 12345U;
    return (state >> 16) & 0x7FFF;
  };
  const unsigned count = 7 + next() % 5;
  std::string line;
  for (unsigned i = 0; i < count; ++i) {
    std::string word = kWords[next() % kWords.size()];
    if (i == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
    line += (i ? " " : "") + word;
  }
  return line + ".";
}

constexpr double kLeft = 72;
constexpr double kBodyTop = 690;
constexpr double kLine = 16;
constexpr int kLinesPerPage = 30;

pdf::TextRun run(double x, double y, double size, const std::string& text) {
  return pdf::TextRun{x, y, size, pdf::winansi(text), 0};
}

// About 60 pages in six chapters: a running head and a page number on every
// page, chapter titles, prose with accents, and links on the contents page.
pdf::Document text_book() {
  constexpr int kPages = 60;
  constexpr int kChapterPages = 10;
  pdf::Document doc;
  doc.title = "The Quiet Valley";
  for (int p = 0; p < kPages; ++p) {
    pdf::Page page;
    page.text.push_back(run(kLeft, 752, 9, "The Quiet Valley"));
    page.text.push_back(run(300, 40, 9, std::to_string(p + 1)));
    double y = kBodyTop;
    if (p % kChapterPages == 0) {
      page.text.push_back(run(kLeft, y, 18, fmt::format("Chapter {}", p / kChapterPages + 1)));
      y -= 2 * kLine + 8;
      doc.named_dests.push_back({fmt::format("chapter-{}", p / kChapterPages + 1), p});
    }
    for (int line = 0; y > 80 && line < kLinesPerPage; ++line, y -= kLine) {
      page.text.push_back(run(kLeft, y, 11, prose_line(static_cast<unsigned>(p * 100 + line))));
    }
    doc.pages.push_back(std::move(page));
  }
  // The contents page (page 2): internal links by name and by page, and
  // external ones of which only web and mail addresses may open.
  pdf::Page& contents = doc.pages[1];
  contents.text.clear();
  contents.text.push_back(run(kLeft, 752, 9, "The Quiet Valley"));
  contents.text.push_back(run(300, 40, 9, "2"));
  contents.text.push_back(run(kLeft, 690, 18, "Contents"));
  const std::vector<std::string> entries = {
      "Chapter 3: the harvest fair (named destination)",
      "Page 45: the canal at night (explicit destination)",
      "The author's web site: https://example.org/valley",
      "Write to the author: mailto:author@example.org",
      "A script link that must stay inert",
  };
  double y = 640;
  for (const auto& entry : entries) {
    contents.text.push_back(run(kLeft, y, 12, entry));
    y -= 2 * kLine;
  }
  const auto box = [](double top) { return std::pair{top - 4, top + 12}; };
  auto [a0, a1] = box(640);
  contents.links.push_back({kLeft, a0, 400, a1, "", "chapter-3", -1});
  auto [b0, b1] = box(640 - 2 * kLine);
  contents.links.push_back({kLeft, b0, 400, b1, "", "", 44});
  auto [c0, c1] = box(640 - 4 * kLine);
  contents.links.push_back({kLeft, c0, 400, c1, "https://example.org/valley", "", -1});
  auto [d0, d1] = box(640 - 6 * kLine);
  contents.links.push_back({kLeft, d0, 400, d1, "mailto:author@example.org", "", -1});
  auto [e0, e1] = box(640 - 8 * kLine);
  contents.links.push_back({kLeft, e0, 400, e1, "javascript:document.title='hijacked'", "", -1});
  return doc;
}

// Pages of different sizes: letter, landscape A4, a page turned by its own
// /Rotate 90, an image-only page, a page with fewer than 25 letters.
pdf::Document mixed_sizes() {
  pdf::Document doc;
  doc.title = "Mixed sizes";
  unsigned seed = 100000;
  const auto prose = [&seed](pdf::Page& page, double top, int lines) {
    for (int i = 0; i < lines; ++i) {
      page.text.push_back(run(kLeft, top - i * kLine, 11, prose_line(seed++)));
    }
  };
  pdf::Page letter;
  prose(letter, 700, 20);
  doc.pages.push_back(letter);

  pdf::Page landscape{842, 595, {}, {}, 0, {}};
  prose(landscape, 520, 12);
  doc.pages.push_back(landscape);

  pdf::Page turned{612, 792, {}, {}, 90, {}};
  prose(turned, 700, 16);
  doc.pages.push_back(turned);

  doc.pages.push_back(pdf::image_only_document(1, 96, 128).pages.front());

  pdf::Page few;
  few.text.push_back(run(kLeft, 700, 14, "Figure 3. Map"));
  few.text.push_back(run(kLeft, 400, 11, "1 : 50 000"));
  doc.pages.push_back(few);

  pdf::Page small{420, 595, {}, {}, 0, {}};
  prose(small, 520, 10);
  doc.pages.push_back(small);
  return doc;
}

// A scanned first page (the reader shows its banner as the book opens), then prose.
pdf::Document scanned_start() {
  pdf::Document doc;
  doc.title = "Scanned start";
  doc.pages.push_back(pdf::image_only_document(1, 96, 128).pages.front());
  unsigned seed = 300000;
  for (int p = 0; p < 4; ++p) {
    pdf::Page page;
    for (int i = 0; i < 30; ++i)
      page.text.push_back(run(kLeft, 720 - i * kLine, 11, prose_line(seed++)));
    doc.pages.push_back(std::move(page));
  }
  return doc;
}

// 2,000 short pages, for opening and scrolling a long book.
pdf::Document long_book(int pages) {
  pdf::Document doc;
  doc.title = "A Long Book";
  for (int p = 0; p < pages; ++p) {
    pdf::Page page;
    page.text.push_back(run(kLeft, 700, 14, fmt::format("Page {} of the long book", p + 1)));
    page.text.push_back(run(kLeft, 670, 11, prose_line(static_cast<unsigned>(200000 + p))));
    doc.pages.push_back(std::move(page));
  }
  return doc;
}

// A book long enough that its pages are measured in a worker: every tenth page is landscape A4.
pdf::Document long_mixed_book() {
  auto doc = long_book(150);
  for (std::size_t i = 9; i < doc.pages.size(); i += 10) {
    auto& page = doc.pages[i];
    page.width = 842;
    page.height = 595;
    for (auto& line : page.text) line.y -= 200;  // below the shorter page's top
  }
  return doc;
}

// Helvetica's advance widths (thousandths of the size) of the characters the
// detached-accent page uses.
double helvetica_width(char c) {
  switch (c) {
    case ' ':
      return 278;
    case '.':
    case ',':
      return 278;
    case 'E':
      return 667;
    case 'L':
      return 556;
    case 'U':
      return 722;
    case 'c':
    case 'k':
    case 's':
    case 'v':
    case 'x':
    case 'y':
    case 'z':
      return 500;
    case 'f':
    case 't':
      return 278;
    case 'i':
    case 'j':
    case 'l':
      return 222;
    case 'm':
      return 833;
    case 'r':
      return 333;
    case 'w':
      return 722;
    default:
      return 556;  // the other lower-case letters
  }
}

// A line drawn as TeX does in its 7-bit font encoding: an accented letter is
// the base letter with the accent drawn as a glyph of its own, centred over it.
// Accents above are drawn before their letter (the text then moves back to the
// letter), the cedilla after it. `text` spells accented letters as the base
// letter followed by one of ' ` ^ " , (acute, grave, circumflex, dieresis,
// cedilla).
void detached_accent_line(pdf::Page& page, double x, double y, double size,
                          const std::string& text) {
  const auto accent_code = [](char mark) -> std::string {
    switch (mark) {
      case '\'':
        return "\xB4";
      case '`':
        return "\x60";
      case '^':
        return "\x88";
      case '"':
        return "\xA8";
      default:
        return "\xB8";
    }
  };
  std::string chunk;
  double chunk_x = x;
  double pen = x;
  const auto flush = [&] {
    if (!chunk.empty()) page.text.push_back(pdf::TextRun{chunk_x, y, size, chunk, 0});
    chunk.clear();
    chunk_x = pen;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char mark = i + 1 < text.size() ? text[i + 1] : '\0';
    const double w = helvetica_width(c) * size / 1000;
    if (mark != '\'' && mark != '`' && mark != '^' && mark != '"' && mark != ',') {
      chunk += c;
      pen += w;
      continue;
    }
    ++i;
    // Over its letter, never past the letter's start (TeX's accents are about as wide as the
    // letters, so the text moves back, never forward, to the accent).
    const double accent_x = pen + std::min(0.0, (w - 333 * size / 1000) / 2);
    if (mark == ',') {
      chunk += c;
      pen += w;
      flush();
      // Under the letter's end, so the text goes on where the cedilla ends.
      page.text.push_back(pdf::TextRun{pen - 333 * size / 1000, y, size, accent_code(mark), 0});
    } else {
      flush();
      page.text.push_back(pdf::TextRun{accent_x, y, size, accent_code(mark), 0});
      chunk += c;
      pen += w;
    }
  }
  flush();
}

// One page of French prose whose accents are drawn apart from their letters.
pdf::Document detached_accents() {
  const std::vector<std::string> lines = {
      "Les expe'riences du garc,on sont de'ja` note'es.",
      "Le the'a^tre de la fore^t est tre`s ce'le`bre.",
      "Une ide'e nai\"ve sur le sujet des e'le`ves.",
      "La fac,ade de cette e'glise fut re'nove'e en hiver.",
      "Ces proble`mes ge'ne'raux sont tous re'gle's.",
  };
  pdf::Document doc;
  doc.title = "Detached accents";
  pdf::Page page;
  double y = 700;
  for (const auto& line : lines) {
    detached_accent_line(page, kLeft, y, 14, line);
    y -= 24;
  }
  doc.pages.push_back(std::move(page));
  return doc;
}

// One page of German prose whose first line holds one-letter words and words before marks: the
// word under the pointer is looked up along it.
pdf::Document words_page() {
  pdf::Document doc;
  doc.title = "Words";
  pdf::Page page;
  page.text.push_back(run(kLeft, 700, 18, "Lies die Dokumentation: sie steht à la page a, oben."));
  const std::vector<std::string> lines = {
      "Die Beschreibung der Funktionen folgt im nächsten Kapitel.",
      "Dort werden alle Beispiele ausführlich erklärt und gezeigt.",
      "Wer mehr wissen möchte, findet weitere Hinweise im Anhang.",
  };
  double y = 660;
  for (const auto& line : lines) {
    page.text.push_back(run(kLeft, y, 14, line));
    y -= 20;
  }
  doc.pages.push_back(std::move(page));
  return doc;
}

}  // namespace

// The text of the scanned page, also written beside it so the test can score what the
// recogniser read.
const char* const kScannedText =
    "The old baker opened his small shop before sunrise\n"
    "and the smell of warm bread filled the quiet street\n"
    "Children walked to school along the stone bridge\n"
    "while their teacher wrote long letters by the canal\n"
    "Every morning the market bells rang over the village";

// A page of real text made into an image, as a scanner gives it: drawn by pdftoppm at
// 150 dpi, turned by 1.2 degrees and speckled with noise, then the only thing on a page.
pdf::Document scanned_text_page(const std::filesystem::path& dir) {
  const auto source = dir / "scanned-source.pdf";
  pdf::write(source, pdf::text_document({kScannedText}));
  const auto prefix = dir / "scanned-source";
  const std::string command = fmt::format("/usr/bin/pdftoppm -gray -r 150 -singlefile '{}' '{}'",
                                          source.string(), prefix.string());
  if (std::system(command.c_str()) != 0) throw std::runtime_error("pdftoppm failed");
  std::ifstream in(prefix.string() + ".pgm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  std::string grey((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (magic != "P5" || grey.size() != static_cast<std::size_t>(w) * h)
    throw std::runtime_error("bad PGM");
  std::string turned(grey.size(), static_cast<char>(255));
  const double a = 1.2 * 3.14159265358979 / 180, c = std::cos(a), sn = std::sin(a);
  const auto at = [&](int x, int y) {
    return (x >= 0 && y >= 0 && x < w && y < h)
               ? static_cast<double>(static_cast<unsigned char>(grey[y * w + x]))
               : 255.0;
  };
  unsigned noise = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double sx = c * (x - w / 2.0) + sn * (y - h / 2.0) + w / 2.0;
      const double sy = -sn * (x - w / 2.0) + c * (y - h / 2.0) + h / 2.0;
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      const double fx = sx - x0, fy = sy - y0;
      double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                 fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
      noise = noise * 1103515245U + 12345U;
      if ((noise >> 16) % 4000 == 0) v = 70;  // specks of dust
      turned[static_cast<std::size_t>(y) * w + x] =
          static_cast<char>(std::clamp(static_cast<int>(v), 0, 255));
    }
  }
  std::filesystem::remove(prefix.string() + ".pgm");
  std::filesystem::remove(source);
  std::ofstream(dir / "scanned.txt") << kScannedText << "\n";
  pdf::Document doc;
  pdf::Page page;
  page.images.push_back(pdf::Image{w, h, 1, turned, 0, 0, 612, 792});
  doc.pages.push_back(page);
  return doc;
}

// Each further argument is a page count: the long book with that many pages is written as
// long-<count>.pdf (the memory benchmark opens books of several lengths).
int main(int argc, char** argv) {
  std::vector<int> lengths;
  bool usable = argc >= 2;
  for (int i = 2; usable && i < argc; ++i) {
    const std::string_view arg = argv[i];
    int pages = 0;
    const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), pages);
    usable =
        error == std::errc{} && end == arg.data() + arg.size() && pages >= 1 && pages <= 100000;
    lengths.push_back(pages);
  }
  if (!usable) {
    std::cerr
        << "usage: zorvane-window-fixtures <folder> [page count of a long book (1..100000)]...\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  // Chinese text in a CID font that is not embedded: PDF.js needs the packed
  // character maps of the app origin to read it and a system font to draw it.
  pdf::Document cjk;
  cjk.title = "CJK fixture";
  cjk.fonts = {pdf::Font{"STSong-Light", "UniGB-UCS2-H", "GB1", 2}};
  cjk.pages.push_back(pdf::Page{612,
                                792,
                                {pdf::TextRun{72, 700, 48, pdf::utf16be("中文阅读"), 0},
                                 pdf::TextRun{72, 600, 48, pdf::utf16be("汉字"), 0}},
                                {},
                                0,
                                {}});

  nlohmann::json out;
  const auto write = [&](const char* name, const pdf::Document& doc) {
    const auto path = dir / name;
    pdf::write(path, doc);
    out[name] = path.string();
  };
  write("cjk.pdf", cjk);
  write("plain.pdf", pdf::text_document({"Hello from the window test.", "Second page."}));
  write("second.pdf", pdf::text_document({"Handed over by a second launch."}));
  write("book.pdf", text_book());
  write("mixed.pdf", mixed_sizes());
  write("long.pdf", long_book(2000));
  write("mixed-long.pdf", long_mixed_book());
  for (const int pages : lengths) {
    const auto name = fmt::format("long-{}.pdf", pages);
    write(name.c_str(), long_book(pages));
  }
  write("scanned-start.pdf", scanned_start());
  write("accents.pdf", detached_accents());
  write("words.pdf", words_page());
  const auto scanned = scanned_text_page(dir);
  write("scanned.pdf", scanned);
  // Three such pages, all shown at once when the first is on screen.
  pdf::Document three = scanned;
  three.pages.assign(3, scanned.pages.front());
  write("scanned-three.pdf", three);
  out["scanned.txt"] = (dir / "scanned.txt").string();
  std::cout << out.dump() << "\n";
  return 0;
}
