#pragma once
// The on-device text recogniser as recognition uses it: observations (a line's best
// candidate text, its confidence and its box) with boxes for character ranges, and the
// recogniser's language tags. Boxes here are the recogniser's: fractions of the image
// with the origin at the bottom left.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "native/ocr/records.hpp"

namespace zorvane::ocr {

struct RangeBox {
  std::size_t location = 0;  // in UTF-16 units of the candidate's text
  std::size_t length = 0;
  NormRect box;
};

struct Observation {
  std::optional<std::string> candidate;  // none: no candidate
  float confidence = 0;
  NormRect box;
  std::vector<RangeBox> ranges;

  // The union of the boxes that overlap the range; none when no box does.
  std::optional<NormRect> box_for_range(std::size_t location, std::size_t length) const;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // Tags in the recogniser's own order; empty when the query fails.
  virtual std::vector<std::string> supported_languages() = 0;
  // languages: none to detect the language. An error text when recognition failed.
  virtual base::Result<std::vector<Observation>, std::string> recognize(
      std::span<const std::uint8_t> image,
      const std::optional<std::vector<std::string>>& languages) = 0;
};

// The process's recogniser (the recognition module's Tesseract unless a test installed another).
std::shared_ptr<TextRecognizer> text_recognizer();
// For tests: replaces the process's recogniser; nullptr goes back to the module's.
void install_text_recognizer(std::shared_ptr<TextRecognizer> recognizer);

}  // namespace zorvane::ocr
