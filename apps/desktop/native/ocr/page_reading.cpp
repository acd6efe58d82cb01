/*
 * Carries out the two page commands. ocr_page first looks for an AI-read entry, then an on-device
 * cache row under its own key. Only when neither is found, or the request forces a refresh, does
 * it decode the image and recognise it on the blocking pool under the recognition lock.
 * read_ocr_lines sends the image and the recognised lines to the chosen AI model and lays the
 * answer over the lines' boxes. Results are stored only when the privacy setting allows it; the
 * on-device path also needs at least one line with text.
 */
#include "native/ocr/page_reading.hpp"

#include <chrono>
#include <span>

#include <fmt/format.h>

#include "ai-core/provider.hpp"
#include "base/crypto.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "native/ai/provider_choice.hpp"
#include "native/ai/reading.hpp"
#include "native/app_base/ai_error.hpp"
#include "native/core/blocking.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/documents/document.hpp"
#include "native/ocr/align.hpp"
#include "native/ocr/cache.hpp"
#include "native/ocr/recognize.hpp"

namespace zorvane::ocr {

namespace {

using base::RecordReader;
using Clock = std::chrono::steady_clock;

// The database lock is held only for the lookup and is released when db goes out of scope.
AppResult<documents::Document> find_document(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  return documents::get_document(*db, id);
}

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

bool has_text(const std::vector<OcrLine>& lines) {
  for (const auto& l : lines) {
    if (!l.text.empty()) return true;
  }
  return false;
}

}  // namespace

// The numbers passed to the reader are positions in the field list. An absent forceRefresh leaves
// the default of false.
base::Result<OcrRequest, std::string> read_ocr_request(const base::Json& value) {
  RecordReader r(value, "OcrRequest",
                 {"documentId", "page", "imageBase64", "sourceLanguage", "forceRefresh"},
                 RecordReader::Form::ObjectOnly);
  OcrRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.image_base64 = r.string(2);
  req.source_language = r.optional_string(3);
  r.read(4, req.force_refresh);
  return r.finish(std::move(req));
}

base::Result<OcrReadRequest, std::string> read_ocr_read_request(const base::Json& value) {
  RecordReader r(value, "OcrReadRequest",
                 {"documentId", "page", "imageBase64", "mediaType", "sourceLanguage"},
                 RecordReader::Form::ObjectOnly);
  OcrReadRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.image_base64 = r.string(2);
  req.media_type = r.string(3);
  req.source_language = r.optional_string(4);
  // lines is read by hand after the other fields have been checked, and its absence is an error of
  // its own.
  auto checked = ZV_TRY(r.finish(std::move(req)));
  auto it = value.find("lines");
  if (it == value.end()) return base::err(std::string("missing field `lines`"));
  checked.lines = ZV_TRY(ocr::read_ocr_lines(*it));
  return checked;
}

AppResult<OcrResult> ocr_page(AppHandle& app, AppState& state, const OcrRequest& req) {
  using Found = AppResult<OcrResult>;
  const auto document = ZV_TRY(find_document(state, req.document_id));
  // This key is under the on-device engine's name; the AI-read entry has its own key, used in
  // read_ocr_lines.
  const auto key =
      ocr_cache_key(document.file_hash, req.page, req.source_language, kEngineOnDevice);
  if (!req.force_refresh) {
    // The AI-read entry takes precedence, so a page once read by the AI is never answered with the
    // on-device result.
    if (auto ai_read = ZV_TRY(lookup_cached_ocr(state, document.id, document.file_hash, req.page,
                                                req.source_language))) {
      return Found(std::move(*ai_read));
    }
    if (auto row = ZV_TRY(ai::lookup_cached_translation(state, key))) {
      // A row whose text cannot be parsed as lines falls through to a fresh recognition rather
      // than failing.
      if (auto lines = read_ocr_lines_text(row->translated_text)) {
        return Found(OcrResult{row->provider, std::move(*lines), true});
      }
    }
  }
  // Strict decoding: as the tests show, a data: URL prefix or an embedded newline is refused.
  auto decoded = base::base64_decode_strict(req.image_base64);
  if (!decoded) {
    return base::err(AppError::internal("page image is not valid base64: " + decoded.error()));
  }
  const auto started = Clock::now();
  auto lines = ZV_TRY(run_blocking(
      app,
      [bytes = std::move(*decoded), language = req.source_language]() {
        // Shared with the warm-up, so only one recognition runs at a time.
        std::lock_guard lock(recognition_lock());
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        return recognize_page_lines(std::span(data, bytes.size()), language);
      },
      [](std::string what) { return AppError::internal(std::move(what)); }));
  ZV_INFO(kCommandsLogTarget, "page recognized",
          {base::log::num("page", req.page), base::log::num("lines", lines.size()),
           base::log::num("ms", elapsed_ms(started))});
  // Results without any text are never stored, so a blank result is recognised again next time.
  if (has_text(lines)) {
    const Settings settings = ZV_TRY(load_settings(state));
    if (settings.privacy.storeTranslations) {
      ZV_CHECK(ai::store_translation(
          state, key,
          ai::CacheEntry{document.id, joined_line_texts(lines), write_ocr_lines(lines),
                         kEngineOnDevice, kEngineOnDevice}));
    }
  }
  return Found(OcrResult{std::string(kEngineOnDevice), std::move(lines), false});
}

AppResult<OcrResult> read_ocr_lines(AppState& state, const OcrReadRequest& req) {
  using Found = AppResult<OcrResult>;
  // Checked first, so a wrong media type is refused even for an unknown document.
  ZV_CHECK(ai::check_page_image_type(req.media_type));
  const auto document = ZV_TRY(find_document(state, req.document_id));
  // A cached AI reading is returned whatever lines are sent, including none.
  if (auto cached = ZV_TRY(lookup_cached_ocr(state, document.id, document.file_hash, req.page,
                                             req.source_language))) {
    return Found(std::move(*cached));
  }
  // With no lines to correct, nothing is sent to the AI, and the answer is an empty result under
  // the on-device engine.
  if (req.lines.empty()) return Found(OcrResult{std::string(kEngineOnDevice), {}, false});
  const Settings settings = ZV_TRY(load_settings(state));
  const auto chosen =
      ai::choose_model(settings.ai, ai::CacheKind::PageImage, std::nullopt, std::nullopt);
  const auto provider = ZV_TRY(ai::build_ai_provider(state, chosen, settings, std::nullopt));
  ai_core::PageLinesInput input;
  input.image_base64 = req.image_base64;
  input.media_type = req.media_type;
  for (const auto& line : req.lines) {
    input.lines.push_back(
        ai_core::LineHint{line.text, line.box.x, line.box.y, line.box.w, line.box.h});
  }
  input.source_language = req.source_language;
  input.page = req.page;
  const auto started = Clock::now();
  auto answer = provider->read_page_lines(chosen.choice, input);
  if (!answer) return base::err(ai_error_to_app_error(std::move(answer).error()));
  // The AI's lines are matched back onto the request's lines so that the boxes come from
  // recognition.
  auto lines = align_ai_lines(req.lines, answer->record.lines, req.source_language);
  const std::string& model = answer->completion.model;
  ZV_INFO(kCommandsLogTarget, "page read by the AI",
          {base::log::num("page", req.page), base::log::num("lines", lines.size()),
           base::log::text("model", model), base::log::num("ms", elapsed_ms(started))});
  if (settings.privacy.storeTranslations) {
    const auto key = ocr_cache_key(document.file_hash, req.page, req.source_language, kEngineAi);
    ZV_CHECK(store_ocr_result(state, document.id, key, lines, model));
  }
  return Found(OcrResult{std::string(kEngineAi), std::move(lines), false});
}

}  // namespace zorvane::ocr
