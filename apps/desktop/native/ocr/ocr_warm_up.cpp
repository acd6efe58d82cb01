/*
 * Gets the on-device recogniser ready by reading one small blank page per distinct language used
 * by the scanned books. Each book value is mapped to recognition tags; values that have no tags,
 * or whose tags were already done, are skipped. Each reading holds the shared recognition lock, so
 * warm-up and page recognition never run at the same time. The first failure is logged and ends
 * the whole warm-up, and a stopping app ends it between languages.
 */
#include "native/ocr/ocr_warm_up.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/crypto.hpp"
#include "base/log.hpp"
#include "native/core/state.hpp"
#include "native/documents/library.hpp"
#include "native/ocr/languages.hpp"
#include "native/ocr/page_reading.hpp"
#include "native/ocr/recognize.hpp"

namespace zorvane {

namespace {

using Languages = std::optional<std::vector<std::string>>;

// "none" for no list; otherwise the tags joined with commas, such as "en-US,de-DE".
std::string tags_text(const Languages& tags) {
  if (!tags) return "none";
  std::string out;
  for (const auto& t : *tags) out += (out.empty() ? "" : ",") + t;
  return out;
}

}  // namespace

const std::vector<std::uint8_t>& warm_up_image() {
  // 64 × 64 pixels, 8-bit grey, every pixel white.
  static const std::vector<std::uint8_t> png = [] {
    const auto bytes = base::base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAAAAACPAi4CAAAAKUlEQVR42u3MQREAAAwCIPuX1hD77SAA6VEE"
        "AoFAIBAIBAKBQCAQfA8Gpwvw4qrwDDIAAAAASUVORK5CYII=");
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  }();
  return png;
}

void warm_up_text_recognition(AppHandle& app) {
  using Clock = std::chrono::steady_clock;
  auto state = app.state();
  if (!state) return;
  auto values = documents::scanned_book_languages(*state);
  if (!values) {
    ZV_WARN(ocr::kCommandsLogTarget,
            "listing scanned books failed: " + app_error_message(values.error()));
    return;
  }
  // An absent value counts as one value of its own, so books with no language are warmed once.
  std::vector<std::optional<std::string>> distinct;
  for (auto& v : *values) {
    if (std::find(distinct.begin(), distinct.end(), v) == distinct.end())
      distinct.push_back(std::move(v));
  }
  const auto supported = ocr::supported_recognition_languages();
  std::vector<Languages> done;
  for (const auto& value : distinct) {
    if (app.stopping()) return;
    auto tags = ocr::recognition_languages_for(value, supported);
    if (!tags) continue;
    // Two book values that map to the same tags cost only one reading.
    if (std::find(done.begin(), done.end(), *tags) != done.end()) continue;
    // The time is taken before the lock, so the logged milliseconds include any wait behind a page
    // recognition.
    const auto started = Clock::now();
    // The lock is released at the end of each pass of the loop, so page recognitions can run
    // between languages.
    std::lock_guard lock(ocr::recognition_lock());
    const auto& image = warm_up_image();
    auto lines = ocr::recognize_page_lines(std::span(image.data(), image.size()), value);
    if (!lines) {
      ZV_WARN(ocr::kCommandsLogTarget,
              "getting text recognition ready failed: " + app_error_message(lines.error()));
      return;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    ZV_INFO(ocr::kCommandsLogTarget, "text recognition ready",
            {base::log::text("tags", tags_text(*tags)), base::log::num("ms", ms)});
    done.push_back(std::move(*tags));
  }
}

}  // namespace zorvane
