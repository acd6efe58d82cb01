// The recognition module's one exported symbol: its table.
#include "native/ocr/recognition_module.hpp"
#include "pix_image.hpp"
#include "tesseract_recognizer.hpp"

// The table is a function-local static, built once, and every call returns the same pointer to it.
// Each make_recognizer call allocates a new recogniser with new.
extern "C" __attribute__((visibility("default"))) const zorvane::ocr::RecognitionModule*
zorvane_recognition_module() {
  static const zorvane::ocr::RecognitionModule table{
      .version = zorvane::ocr::kRecognitionModuleVersion,
      .make_recognizer = []() -> zorvane::ocr::TextRecognizer* {
        return new zorvane::ocr::module::TesseractRecognizer();
      },
      .decode_grey_image = zorvane::ocr::module::read_grey_image,
  };
  return &table;
}
