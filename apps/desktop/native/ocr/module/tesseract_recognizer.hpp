#pragma once
// Tesseract standing in for the platform's recogniser: its installed traineddata give
// the language tags, its text lines the observations.
#include <map>
#include <memory>
#include <mutex>

#include "native/ocr/recognizer.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace zorvane::ocr::module {

class TesseractRecognizer final : public TextRecognizer {
 public:
  TesseractRecognizer();
  ~TesseractRecognizer() override;

  std::vector<std::string> supported_languages() override;
  base::Result<std::vector<Observation>, std::string> recognize(
      std::span<const std::uint8_t> image,
      const std::optional<std::vector<std::string>>& languages) override;

  // The traineddata read when no language is given: one model, English when it is installed,
  // else the first installed language. Tesseract tries every further model on each word the
  // first is unsure of, so reading with all the installed Latin ones cost several readings
  // for one; the reader guesses the language from this reading and asks again with it.
  std::string default_traineddata();
  // "eng+deu" for {"en-US", "de-DE"}.
  static std::string traineddata_for(const std::vector<std::string>& tags);

 private:
  tesseract::TessBaseAPI* engine(const std::string& traineddata, std::string& why);

  std::once_flag listed_;
  std::vector<std::string> supported_;
  std::vector<std::string> installed_;  // traineddata names
  // The levels of nested teams OpenMP allows by default; 0 keeps a reading on one thread.
  const int team_levels_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines_;
};

}  // namespace zorvane::ocr::module
