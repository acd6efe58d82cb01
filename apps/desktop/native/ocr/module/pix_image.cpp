/*
 * Decodes JPEG or PNG bytes with Leptonica into a GreyImage. The format and header size are
 * checked before any pixels are decoded, and images above kMaxImagePixels are refused. The decoded
 * Pix is converted to 8-bit grey, and its padded rows are copied into packed rows of one byte per
 * pixel. PixPtr releases each Pix through pixDestroy.
 */
#include "pix_image.hpp"

#include <mutex>

#include <fmt/format.h>
#include <leptonica/allheaders.h>

namespace zorvane::ocr::module {

namespace {

// call_once sets the severity only once, even when decoding starts on several threads.
void quiet_decoder() {
  static std::once_flag once;
  // Leptonica reports every decoding failure on standard error; ours go to the log.
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

}  // namespace

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

base::Result<PixPtr, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  quiet_decoder();
  if (bytes.empty()) return base::err(std::string("empty image data"));
  l_int32 format = IFF_UNKNOWN;
  // The format comes from the buffer's signature, so other formats Leptonica could read are still
  // refused here.
  if (findFileFormatBuffer(bytes.data(), &format) != 0 ||
      (format != IFF_JFIF_JPEG && format != IFF_PNG)) {
    return base::err(std::string("the image is neither JPEG nor PNG"));
  }
  l_int32 w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeaderMem(bytes.data(), bytes.size(), &format, &w, &h, &bps, &spp, &cmap) != 0 ||
      w <= 0 || h <= 0) {
    return base::err(std::string("the image header cannot be read"));
  }
  // The product is taken in 64 bits so that large sides cannot overflow. For example, 8000 × 6000
  // = 48,000,000 exceeds the limit and is refused before pixel memory is taken.
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels) {
    return base::err(
        fmt::format("the image has {} × {} pixels, more than {}", w, h, kMaxImagePixels));
  }
  PixPtr pix(pixReadMem(bytes.data(), bytes.size()));
  if (!pix) return base::err(std::string("the image data is damaged"));
  return pix;
}

base::Result<GreyImage, std::string> read_grey_image(std::span<const std::uint8_t> bytes) {
  auto pix = decode_image(bytes);
  if (!pix) return base::err(std::move(pix).error());
  // A cmapflag of 0 asks Leptonica for no colormap, so each byte is a grey level rather than a
  // palette index.
  PixPtr grey(pixConvertTo8(pix->get(), 0));
  if (!grey) return base::err(std::string("the image cannot be turned grey"));
  GreyImage out;
  out.width = static_cast<std::uint32_t>(pixGetWidth(grey.get()));
  out.height = static_cast<std::uint32_t>(pixGetHeight(grey.get()));
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  const l_uint32* data = pixGetData(grey.get());
  // Leptonica pads rows to 32-bit words, so a row's stride is wpl words, not the width.
  // GET_DATA_BYTE picks the byte inside each word.
  const l_int32 wpl = pixGetWpl(grey.get());
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    std::uint8_t* row = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      row[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
    }
  }
  return out;
}

}  // namespace zorvane::ocr::module
