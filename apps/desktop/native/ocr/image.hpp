#pragma once
// Decoding page images (JPEG and PNG only), with the pixel count checked from the
// header before any pixel memory is taken.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

struct Pix;

namespace zorvane::ocr {

inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;

struct PixDeleter {
  void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// An error text for another kind, damaged data or more than kMaxImagePixels pixels.
base::Result<PixPtr, std::string> decode_image(std::span<const std::uint8_t> bytes);

struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, 0 black … 255 white
};

base::Result<GreyImage, std::string> decode_grey_image(std::span<const std::uint8_t> bytes);

}  // namespace zorvane::ocr
