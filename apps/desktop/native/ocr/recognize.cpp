/*
 * Turns one encoded page image into OcrLines. The process's recogniser is asked for observations
 * in the languages resolved from the book's tag. Each non-blank candidate becomes a line whose
 * words are cut at white space and boxed through the observation's UTF-16 ranges, with every box
 * flipped to a top-left origin. When recognition fails, the pixel line finder's boxes come back as
 * textless lines; only if that fails too is the recogniser's error returned. Every result passes
 * through the Arabic-script letter normalisation for the language.
 */
#include "native/ocr/recognize.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"
#include "native/ocr/languages.hpp"
#include "native/ocr/line_finder.hpp"
#include "native/ocr/recognizer.hpp"

namespace zorvane::ocr {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The recogniser's rectangle (origin bottom left) as a page box (origin top left).
NormRect to_page_box(const NormRect& r) {
  // In bottom-left terms a box at y 0.7 with h 0.1 has its top at 1 - 0.7 - 0.1 = 0.2 from the
  // top. Each value is clamped on its own, so an overhanging box is cut at the edge, not moved
  // back inside.
  return NormRect{clamp01(r.x), clamp01(1.0 - r.y - r.h), clamp01(r.w), clamp01(r.h)};
}

struct WordSpan {
  std::string text;
  std::size_t location = 0;  // UTF-16 units
  std::size_t length = 0;
};

std::vector<WordSpan> words_of(std::string_view text) {
  std::vector<WordSpan> out;
  std::size_t units = 0;
  std::size_t i = 0;
  std::optional<WordSpan> current;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = base::text::decode_utf8(text, i);
    // Code points from 0x10000 take a surrogate pair in UTF-16, so they count two units, the units
    // the recogniser's ranges use.
    const std::size_t n = c >= 0x10000 ? 2 : 1;
    if (base::text::is_white_space(c)) {
      if (current) out.push_back(std::move(*current));
      current.reset();
    } else {
      if (!current) current = WordSpan{"", units, 0};
      current->text.append(text.substr(start, i - start));
      current->length += n;
    }
    units += n;
  }
  if (current) out.push_back(std::move(*current));
  return out;
}

OcrLine line_of(const Observation& obs, const std::string& text) {
  OcrLine line;
  line.text = text;
  line.confidence = obs.confidence;
  line.box = to_page_box(obs.box);
  for (auto& w : words_of(text)) {
    // A word that overlaps no range box is dropped instead of getting the line's box.
    if (auto box = obs.box_for_range(w.location, w.length)) {
      line.words.push_back(OcrWord{std::move(w.text), to_page_box(*box)});
    }
  }
  return line;
}

std::vector<OcrLine> normalized(std::vector<OcrLine> lines,
                                const std::optional<std::string>& language) {
  for (auto& line : lines) {
    line.text = normalize_arabic_script_letters(line.text, language);
    for (auto& w : line.words) w.text = normalize_arabic_script_letters(w.text, language);
  }
  return lines;
}

}  // namespace

std::mutex& recognition_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string> supported_recognition_languages() {
  return text_recognizer()->supported_languages();
}

AppResult<std::vector<OcrLine>> recognize_page_lines(std::span<const std::uint8_t> image,
                                                     const std::optional<std::string>& language) {
  auto recognizer = text_recognizer();
  // The languages are resolved before the recogniser is asked, so an unsupported tag fails without
  // any recognition.
  const auto languages =
      ZV_TRY(recognition_languages_for(language, recognizer->supported_languages()));
  auto observations = recognizer->recognize(image, languages);
  if (!observations) {
    auto error = AppError::internal("text recognition failed: " + observations.error());
    ZV_WARN("zorvane_lib::ocr",
            "text recognition failed, finding the lines only: " + app_error_message(error));
    auto boxes = find_text_lines(image);
    if (!boxes) return base::err(std::move(error));
    std::vector<OcrLine> lines;
    for (const auto& box : *boxes) lines.push_back(OcrLine{"", 0.0f, box, {}});
    return normalized(std::move(lines), language);
  }
  std::vector<OcrLine> lines;
  for (const auto& obs : *observations) {
    if (!obs.candidate) continue;
    if (base::text::trim(*obs.candidate).empty()) continue;
    lines.push_back(line_of(obs, *obs.candidate));
  }
  return normalized(std::move(lines), language);
}

}  // namespace zorvane::ocr
