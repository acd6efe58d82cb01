/*
 * Builds cache keys for a page's recognition result and reads and writes those entries in the AI
 * translation cache. A lookup first tries the AI engine's key. If there is no row there, or its
 * text cannot be read back as lines, it tries the on-device key, but accepts that row only when
 * its provider is the AI engine. When settings allow stored translations, a row found that way is
 * copied under the AI key. Stored entries hold the lines written by write_ocr_lines, with their
 * joined texts as the source.
 */
#include "native/ocr/cache.hpp"

#include "native/core/settings.hpp"

namespace zorvane::ocr {

// The target language is fixed to "-" and the engine name goes in style, so the AI and on-device
// entries for one page and language differ only there.
ai::CacheKeyInput ocr_cache_key(std::string_view file_hash, std::uint32_t page,
                                const std::optional<std::string>& source_language,
                                std::string_view engine) {
  ai::CacheKeyInput key;
  key.book = file_hash;
  key.page = page;
  key.kind = ai::CacheKind::Ocr;
  key.source_text = kOcrSourceText;
  if (source_language) key.source_language = std::string_view(*source_language);
  key.target_language = "-";
  key.style = engine;
  return key;
}

AppResult<std::optional<OcrResult>> lookup_cached_ocr(
    AppState& state, std::string_view document_id, std::string_view file_hash, std::uint32_t page,
    const std::optional<std::string>& source_language) {
  using Found = std::optional<OcrResult>;
  const auto ai_key = ocr_cache_key(file_hash, page, source_language, kEngineAi);
  // An AI-key row whose text cannot be read as lines falls through to the on-device key instead of
  // ending the lookup.
  if (auto row = ZV_TRY(ai::lookup_cached_translation(state, ai_key))) {
    if (auto lines = read_ocr_lines_text(row->translated_text)) {
      return Found(OcrResult{std::string(kEngineAi), std::move(*lines), true});
    }
  }
  const auto device_key = ocr_cache_key(file_hash, page, source_language, kEngineOnDevice);
  auto row = ZV_TRY(ai::lookup_cached_translation(state, device_key));
  // A row under the on-device key counts only when the AI engine wrote it; any other provider
  // gives no result.
  if (!row || row->provider != kEngineAi) return Found();
  auto lines = read_ocr_lines_text(row->translated_text);
  if (!lines) return Found();
  const Settings settings = ZV_TRY(load_settings(state));
  // Re-storing under the AI key lets the next lookup succeed at its first step. This is skipped
  // when the privacy setting keeps translations from being stored.
  if (settings.privacy.storeTranslations) {
    ZV_CHECK(store_ocr_result(state, document_id, ai_key, *lines, row->model));
  }
  return Found(OcrResult{std::string(kEngineAi), std::move(*lines), true});
}

AppResult<void> store_ocr_result(AppState& state, std::string_view document_id,
                                 const ai::CacheKeyInput& key, const std::vector<OcrLine>& lines,
                                 std::string_view model) {
  const std::string source = joined_line_texts(lines);
  const std::string stored = write_ocr_lines(lines);
  return ai::store_translation(state, key,
                               ai::CacheEntry{document_id, source, stored, kEngineAi, model});
}

}  // namespace zorvane::ocr
