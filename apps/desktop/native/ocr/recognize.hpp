#pragma once
// On-device recognition of one encoded page image into lines with word boxes; when the
// recogniser fails, the pixel line finder's boxes without text.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "native/app_base/error.hpp"
#include "native/ocr/records.hpp"

namespace zorvane::ocr {

// Held by every caller of recognize_page_lines: one recognition at a time in the process.
std::mutex& recognition_lock();

// The recogniser's language tags, computed once per recogniser.
std::vector<std::string> supported_recognition_languages();

// Blocks for as long as the recogniser works; call it on a blocking thread with
// recognition_lock held. language: the book's tag; none or empty to detect it.
AppResult<std::vector<OcrLine>> recognize_page_lines(std::span<const std::uint8_t> image,
                                                     const std::optional<std::string>& language);

}  // namespace zorvane::ocr
