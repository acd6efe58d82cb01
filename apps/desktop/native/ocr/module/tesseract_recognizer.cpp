/*
 * Runs page images through Tesseract and turns its text lines into the recogniser's observations.
 * The installed languages come from which traineddata files exist in the tessdata directory; they
 * are found once and kept. Each call to recognize decodes the image first, then takes mutex_ and
 * uses one cached engine per traineddata combination. Every line becomes one observation with a
 * normalised box, and each word becomes a range measured in UTF-16 units over the joined line
 * text. The engine's image is cleared after every reading.
 */
#include "tesseract_recognizer.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "base/text.hpp"
#include "native/ocr/reading_threads.hpp"
#include "pix_image.hpp"

namespace zorvane::ocr::module {

namespace {

// Pairs a traineddata file name with the language tag reported for it.
struct Mapping {
  std::string_view traineddata;
  std::string_view tag;
};

// The order of this table is the order of the supported list: the languages written in Latin
// script first.
constexpr std::array<Mapping, 28> kLanguages = {{
    {"eng", "en-US"}, {"fra", "fr-FR"},       {"ita", "it-IT"},       {"deu", "de-DE"},
    {"spa", "es-ES"}, {"por", "pt-BR"},       {"nld", "nl-NL"},       {"pol", "pl-PL"},
    {"ces", "cs-CZ"}, {"ron", "ro-RO"},       {"hun", "hu-HU"},       {"swe", "sv-SE"},
    {"dan", "da-DK"}, {"nor", "no-NO"},       {"tur", "tr-TR"},       {"ind", "id-ID"},
    {"vie", "vi-VT"}, {"chi_sim", "zh-Hans"}, {"chi_tra", "zh-Hant"}, {"jpn", "ja-JP"},
    {"kor", "ko-KR"}, {"rus", "ru-RU"},       {"ukr", "uk-UA"},       {"tha", "th-TH"},
    {"ara", "ar-SA"}, {"heb", "he-IL"},       {"ell", "el-GR"},       {"hin", "hi-IN"},
}};

// A non-empty TESSDATA_PREFIX wins. Otherwise the first existing directory in the list is used. An
// empty result means nothing was found; engine then passes nullptr to Init and supported_languages
// lists nothing.
std::filesystem::path tessdata_dir() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  for (const char* dir :
       {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return {};
}

// Tesseract's pixels (top-left origin) as the recogniser's rectangle (bottom-left origin).
NormRect to_recognizer_box(int left, int top, int right, int bottom, double w, double h) {
  // For example, with a 1000 × 2000 page and pixels left 100, top 200, right 600, bottom 300, this
  // gives x 0.1, y 1 − 0.15 = 0.85, width 0.5 and height 0.05.
  return NormRect{left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h};
}

// Counts UTF-16 units by skipping continuation bytes (10xxxxxx). A lead byte of 0xF0 or above
// starts a four-byte sequence, which needs a surrogate pair and so counts 2. For example, "é"
// counts 1 and a four-byte character counts 2.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// Copies the text and then frees the array with delete[]. A null pointer gives an empty string.
std::string owned_text(char* text) {
  std::string out = text ? text : "";
  delete[] text;
  return out;
}

}  // namespace

// Records OpenMP's setting at construction, before recognize ever lowers it to 0, so that the
// allowed team depth can be restored later.
TesseractRecognizer::TesseractRecognizer() : team_levels_(omp_get_max_active_levels()) {}
TesseractRecognizer::~TesseractRecognizer() = default;

std::vector<std::string> TesseractRecognizer::supported_languages() {
  // The directory is scanned only once per object, so traineddata installed afterwards is not
  // listed until a new recogniser is made. supported_ and installed_ grow in step, in table order.
  std::call_once(listed_, [this] {
    const auto dir = tessdata_dir();
    for (const auto& m : kLanguages) {
      std::error_code ec;
      if (!dir.empty() &&
          std::filesystem::exists(dir / (std::string(m.traineddata) + ".traineddata"), ec)) {
        supported_.emplace_back(m.tag);
        installed_.emplace_back(m.traineddata);
      }
    }
  });
  return supported_;
}

// Tags not found in the table are dropped without an error, and the output keeps the order of the
// given tags. If no tag matches, the result is an empty string, and recognize reports that as no
// language data being installed.
std::string TesseractRecognizer::traineddata_for(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    for (const auto& m : kLanguages) {
      if (m.tag != tag) continue;
      if (!out.empty()) out += '+';
      out += m.traineddata;
    }
  }
  return out;
}

std::string TesseractRecognizer::default_traineddata() {
  // Called for its side effect of filling installed_ through the call_once.
  supported_languages();
  if (installed_.empty()) return {};
  const bool english = std::find(installed_.begin(), installed_.end(), "eng") != installed_.end();
  return english ? "eng" : installed_.front();
}

// The caller must hold mutex_. operator[] creates an empty slot first. On a failed Init that slot
// is erased, so the next request for the same traineddata tries again instead of finding a null
// engine.
tesseract::TessBaseAPI* TesseractRecognizer::engine(const std::string& traineddata,
                                                    std::string& why) {
  auto& slot = engines_[traineddata];
  if (slot) return slot.get();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  const auto dir = tessdata_dir().string();
  if (api->Init(dir.empty() ? nullptr : dir.c_str(), traineddata.c_str(), tesseract::OEM_DEFAULT) !=
      0) {
    engines_.erase(traineddata);
    why = "the recogniser's language data " + traineddata + " cannot be loaded";
    return nullptr;
  }
  // Tesseract's own notes ("Estimating resolution as …") would go to standard error.
  api->SetVariable("debug_file", "/dev/null");
  // Whole pages of possibly several columns, as the tesseract command reads them.
  api->SetPageSegMode(tesseract::PSM_AUTO);
  slot = std::move(api);
  return slot.get();
}

base::Result<std::vector<Observation>, std::string> TesseractRecognizer::recognize(
    std::span<const std::uint8_t> image, const std::optional<std::vector<std::string>>& languages) {
  // An empty language list also ends up as an empty string here, the same as when nothing is
  // installed.
  const std::string traineddata = languages ? traineddata_for(*languages) : default_traineddata();
  if (traineddata.empty()) return base::err(std::string("no language data is installed"));
  // Decoding happens before the lock, so oversized or damaged images are refused without waiting
  // for another reading.
  auto pix = decode_image(image);
  if (!pix) return base::err(std::move(pix).error());
  std::lock_guard lock(mutex_);
  std::string why;
  auto* api = engine(traineddata, why);
  if (!api) return base::err(std::move(why));
  // Tesseract's team of threads only while the machine has a core for each member; else its
  // parallel steps run on this thread alone (no active level allows a team).
  omp_set_max_active_levels(reading_team_fits_now() ? team_levels_ : 0);
  api->SetImage(pix->get());
  if (api->Recognize(nullptr) != 0) {
    api->Clear();
    return base::err(std::string("the recogniser could not read the image"));
  }
  const double w = pixGetWidth(pix->get());
  const double h = pixGetHeight(pix->get());
  std::vector<Observation> out;
  std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  if (it) {
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    // A continue inside this loop jumps to the while condition, so a line with no bounding box is
    // skipped as a whole.
    do {
      Observation obs;
      int l = 0, t = 0, r = 0, b = 0;
      if (!it->BoundingBox(RIL_TEXTLINE, &l, &t, &r, &b)) continue;
      obs.box = to_recognizer_box(l, t, r, b, w, h);
      // Tesseract reports confidence from 0 to 100; dividing by 100 gives a range of 0 to 1.
      obs.confidence = it->Confidence(RIL_TEXTLINE) / 100.0f;
      std::string text;
      do {
        std::string word = owned_text(it->GetUTF8Text(RIL_WORD));
        word = std::string(base::text::trim(word));
        // A word that is empty after trimming continues to the inner condition, so it adds neither
        // a separator nor a range.
        if (word.empty()) continue;
        if (!text.empty()) text += ' ';
        RangeBox range;
        // The offset is taken after the separating space has been added. For example, after
        // "hello" the text is "hello ", so "world" gets location 6 and length 5.
        range.location = utf16_length(text);
        range.length = utf16_length(word);
        // A word with no box still goes into the text but gets no range.
        if (it->BoundingBox(RIL_WORD, &l, &t, &r, &b)) {
          range.box = to_recognizer_box(l, t, r, b, w, h);
          obs.ranges.push_back(range);
        }
        text += word;
      } while (!it->IsAtFinalElement(RIL_TEXTLINE, RIL_WORD) && it->Next(RIL_WORD));
      obs.candidate = std::move(text);
      out.push_back(std::move(obs));
    } while (it->Next(RIL_TEXTLINE));
  }
  // Clearing here, and also on the failure path above, drops the page image held by the engine,
  // which is kept for later calls.
  api->Clear();
  return out;
}

}  // namespace zorvane::ocr::module
