#pragma once
// Page images (JPEG and PNG only) as grey pixels, with the pixel count checked from the
// header before any pixel memory is taken. The decoder lives in the recognition module.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zorvane::ocr {

inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;

struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, 0 black … 255 white
};

// An error text for another kind, damaged data, more than kMaxImagePixels pixels, or a
// recognition module that cannot be loaded.
base::Result<GreyImage, std::string> decode_grey_image(std::span<const std::uint8_t> bytes);

}  // namespace zorvane::ocr
