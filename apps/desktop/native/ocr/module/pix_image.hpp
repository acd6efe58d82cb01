#pragma once
// Leptonica's decoding of page images (JPEG and PNG only), with the pixel count checked
// from the header before any pixel memory is taken.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"
#include "native/ocr/image.hpp"

struct Pix;

namespace zorvane::ocr::module {

struct PixDeleter {
  void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// An error text for another kind, damaged data or more than kMaxImagePixels pixels.
base::Result<PixPtr, std::string> decode_image(std::span<const std::uint8_t> bytes);

base::Result<GreyImage, std::string> read_grey_image(std::span<const std::uint8_t> bytes);

}  // namespace zorvane::ocr::module
