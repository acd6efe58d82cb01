#include "native/ocr/recognizer.hpp"

#include <algorithm>
#include <mutex>

#include "base/log.hpp"
#include "native/ocr/recognition_module.hpp"

namespace zorvane::ocr {

namespace {

std::mutex& slot_mutex() {
  static std::mutex m;
  return m;
}

// Never destroyed: Tesseract's own process-wide dictionary cache is torn down among the
// static objects at exit, and an engine ended after it would free into it.
std::shared_ptr<TextRecognizer>& slot() {
  static auto* recognizer = new std::shared_ptr<TextRecognizer>();
  return *recognizer;
}

}  // namespace

std::optional<NormRect> Observation::box_for_range(std::size_t location, std::size_t length) const {
  std::optional<NormRect> out;
  for (const auto& r : ranges) {
    if (r.location >= location + length || location >= r.location + r.length) continue;
    if (!out) {
      out = r.box;
      continue;
    }
    const double x0 = std::min(out->x, r.box.x);
    const double y0 = std::min(out->y, r.box.y);
    const double x1 = std::max(out->x + out->w, r.box.x + r.box.w);
    const double y1 = std::max(out->y + out->h, r.box.y + r.box.h);
    out = NormRect{x0, y0, x1 - x0, y1 - y0};
  }
  return out;
}

namespace {

// Stands in when the recognition module cannot be loaded: every recognition fails with why.
class UnavailableRecognizer final : public TextRecognizer {
 public:
  explicit UnavailableRecognizer(std::string why) : why_(std::move(why)) {}
  std::vector<std::string> supported_languages() override { return {}; }
  base::Result<std::vector<Observation>, std::string> recognize(
      std::span<const std::uint8_t>, const std::optional<std::vector<std::string>>&) override {
    return base::err(why_);
  }

 private:
  std::string why_;
};

}  // namespace

std::shared_ptr<TextRecognizer> text_recognizer() {
  std::lock_guard lock(slot_mutex());
  if (!slot()) {
    auto module = recognition_module();
    if (module) {
      slot() = std::shared_ptr<TextRecognizer>((*module)->make_recognizer());
    } else {
      ZV_WARN("zorvane_lib::ocr", module.error());
      slot() = std::make_shared<UnavailableRecognizer>(module.error());
    }
  }
  return slot();
}

void install_text_recognizer(std::shared_ptr<TextRecognizer> recognizer) {
  std::lock_guard lock(slot_mutex());
  slot() = std::move(recognizer);
}

}  // namespace zorvane::ocr
