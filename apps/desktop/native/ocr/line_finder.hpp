#pragma once
// Finds the boxes of a page image's text lines from its pixels alone (a horizontal
// projection profile), for pages the recogniser could not read.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "native/ocr/image.hpp"
#include "native/ocr/records.hpp"

namespace zorvane::ocr {

struct Band {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive

  bool operator==(const Band&) const = default;
};

// Otsu's threshold: a pixel is dark when its level is below the result.
std::uint32_t dark_threshold(const std::array<std::uint64_t, 256>& histogram);
std::uint32_t median_interval(const std::vector<Band>& bands);
// rows: the row profile; m2 the median merged height; pitch the median line pitch.
std::vector<Band> split_tall_band(Band band, std::uint32_t m2, std::uint32_t pitch,
                                  std::span<const std::uint32_t> rows);

std::vector<NormRect> find_text_lines(const GreyImage& image);
// An error text when the bytes are not a JPEG or PNG image that can be decoded.
base::Result<std::vector<NormRect>, std::string> find_text_lines(
    std::span<const std::uint8_t> bytes);

}  // namespace zorvane::ocr
