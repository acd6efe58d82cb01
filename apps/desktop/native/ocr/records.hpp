#pragma once
// Recognised text of a page image: lines and words with boxes as fractions of the
// image (origin top left, y downward), one family shared by the recogniser, the line
// finder, the AI reader and the alignment.
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/app_base/norm_rect.hpp"

namespace zorvane::ocr {

struct OcrWord {
  std::string text;
  NormRect box;

  bool operator==(const OcrWord&) const = default;
};

struct OcrLine {
  std::string text;
  float confidence = 0;
  NormRect box;
  std::vector<OcrWord> words;

  bool operator==(const OcrLine&) const = default;
};

inline constexpr std::string_view kEngineOnDevice = "apple-vision";
inline constexpr std::string_view kEngineAi = "ai";

struct OcrResult {
  std::string engine;
  std::vector<OcrLine> lines;
  bool cached = false;
};

base::OrderedJson ocr_lines_to_json(const std::vector<OcrLine>& lines);
base::OrderedJson ocr_result_to_json(const OcrResult& result);
// The cache value: the compact JSON array of the lines.
std::string write_ocr_lines(const std::vector<OcrLine>& lines);

// Both readers refuse the whole list on a missing key or a value of the wrong type;
// the text reader also refuses a key given twice and anything around the array.
base::Result<std::vector<OcrLine>, std::string> read_ocr_lines(const base::Json& value);
base::Result<std::vector<OcrLine>, std::string> read_ocr_lines_text(std::string_view text);

// The texts of the lines joined with line feeds, empty texts included.
std::string joined_line_texts(const std::vector<OcrLine>& lines);

}  // namespace zorvane::ocr
