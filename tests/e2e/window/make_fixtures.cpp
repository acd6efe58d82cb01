// Writes the window tests' PDF files into a folder and prints their paths as JSON.
// Usage: zorvane-window-fixtures <folder>
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "tests/support/pdf_fixtures.hpp"

namespace pdf = zorvane::testing::pdf;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zorvane-window-fixtures <folder>\n";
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
  std::cout << out.dump() << "\n";
  return 0;
}
