#pragma once
// Tesseract and Leptonica with their image codecs live in a module of our own beside the
// program, loaded on the first recognition or image decoding: a start loads none of them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "native/ocr/image.hpp"
#include "native/ocr/recognizer.hpp"

namespace zorvane::ocr {

inline constexpr std::string_view kRecognitionModuleFile = "libzorvane-recognition.so";
inline constexpr std::string_view kRecognitionModuleEntry = "zorvane_recognition_module";
// Raised whenever the table below changes, so a module of another build is refused.
inline constexpr int kRecognitionModuleVersion = 1;

struct RecognitionModule {
  int version = kRecognitionModuleVersion;
  // A new recogniser, owned by the caller.
  TextRecognizer* (*make_recognizer)() = nullptr;
  base::Result<GreyImage, std::string> (*decode_grey_image)(std::span<const std::uint8_t>) =
      nullptr;
};

// The module's table, loaded once from the running program's folder; an error text when
// it is missing or not ours.
base::Result<const RecognitionModule*, std::string> recognition_module();

}  // namespace zorvane::ocr

// The one symbol the module exports.
extern "C" const zorvane::ocr::RecognitionModule* zorvane_recognition_module();
