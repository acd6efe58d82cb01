// analyze_word and translate_page_image: one answer record, cached like the streamed ones.
#include <fmt/format.h>

#include "ai-core/json_answer.hpp"
#include "ai-core/provider_call.hpp"
#include "base/text.hpp"
#include "native/ai/provider_choice.hpp"
#include "native/ai/reading.hpp"
#include "native/ai/reading_steps.hpp"
#include "native/ai/word_analysis.hpp"
#include "native/app_base/ai_error.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/documents/document.hpp"

namespace zorvane::ai {

namespace {

// Builds the analyze_word reply with keys in the order analysis, cached, provider, model. A cache
// hit and a fresh answer produce the same shape, and only the cached flag tells them apart.
base::OrderedJson word_result(const ai_core::WordAnalysis& analysis, bool cached,
                              std::string_view provider, std::string_view model) {
  base::OrderedJson j = base::OrderedJson::object();
  j["analysis"] = ai_core::word_analysis_to_json(analysis);
  j["cached"] = cached;
  j["provider"] = provider;
  j["model"] = model;
  return j;
}

// Builds the page-image reply, keeping each paragraph's source beside its translation. A missing
// source language is written as JSON null rather than dropped, so the sourceLanguage key is always
// present.
base::OrderedJson page_result(const ai_core::PageImageOutput& output, bool cached,
                              std::string_view provider, std::string_view model) {
  base::OrderedJson paragraphs = base::OrderedJson::array();
  for (const auto& p : output.paragraphs) {
    paragraphs.push_back({{"source", p.source}, {"translation", p.translation}});
  }
  base::OrderedJson j = base::OrderedJson::object();
  j["sourceLanguage"] = output.source_language ? base::OrderedJson(*output.source_language)
                                               : base::OrderedJson(nullptr);
  j["paragraphs"] = std::move(paragraphs);
  j["cached"] = cached;
  j["provider"] = provider;
  j["model"] = model;
  return j;
}

// The fixed text that names the image's area in the cache key.
std::string image_source_text(const std::optional<NormRect>& region) {
  // Every whole page uses this one fixed text, so page entries differ only by the other key
  // fields. For a region, x 0.1, y 0.25, w 0.5, h 0.333333 gives "region:0.100,0.250,0.500,0.333".
  // Regions that round to the same three decimals therefore share a cache entry.
  if (!region) return "page-image";
  return fmt::format("region:{:.3f},{:.3f},{:.3f},{:.3f}", region->x, region->y, region->w,
                     region->h);
}

// Joins the paragraph sources with a blank line between each, so sources "A" and "B" give
// "A\n\nB". The empty check keeps a separator from appearing before the first source.
std::string joined_sources(const ai_core::PageImageOutput& output) {
  std::string out;
  for (const auto& p : output.paragraphs) {
    if (!out.empty()) out += "\n\n";
    out += p.source;
  }
  return out;
}

}  // namespace

AppResult<base::OrderedJson> analyze_word(AppState& state, const WordRequest& req) {
  const auto document = ZV_TRY(find_document(state, req.document_id));
  const Settings settings = ZV_TRY(load_settings(state));
  // The trimmed word and the full sentence, joined by kUnitSeparator, make up the cache source
  // text. The same word in another sentence therefore gets its own entry.
  const std::string word(base::text::trim(req.word));
  const std::string source_text = fmt::format("{}{}{}", word, kUnitSeparator, req.sentence);
  // Word entries always put a fixed "-" in the style slot of the key.
  const CacheKeyInput key{
      document.file_hash,  req.page, CacheKind::Word, source_text, view(req.source_language),
      req.target_language, "-"};
  if (!req.force_refresh) {
    if (auto hit = ZV_TRY(lookup_cached_translation(state, key))) {
      // If read_word_analysis_text cannot read a cached text, the hit is ignored. The request then
      // falls through to a fresh provider call instead of failing.
      if (auto analysis = read_word_analysis_text(hit->translated_text)) {
        return word_result(*analysis, true, hit->provider, hit->model);
      }
    }
  }
  ai_core::WordInput input;
  input.word = word;
  // With surrounding context turned off, the provider sees the untrimmed word as its sentence. The
  // cache key still holds the real sentence.
  input.sentence = settings.privacy.sendSurroundingContext ? req.sentence : req.word;
  input.target_language = req.target_language;
  input.source_language = req.source_language;

  const ChosenModel chosen = choose_model(settings.ai, CacheKind::Word, std::nullopt, std::nullopt);
  const auto provider = ZV_TRY(build_ai_provider(state, chosen, settings, std::nullopt));
  auto answer = provider->describe_word(chosen.choice, input);
  // Provider failures are mapped to an AppError and returned before anything is cached.
  if (!answer) return base::err(ai_error_to_app_error(std::move(answer).error()));
  const std::string provider_id(provider->id());
  // With storeTranslations off, the answer is returned but not stored, so a repeated request calls
  // the provider again.
  if (settings.privacy.storeTranslations) {
    // The answer's own key order, so a cached analysis reads back as it was sent.
    const std::string stored =
        ai_core::word_analysis_to_json(answer->record)
            .dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
    ZV_CHECK(store_translation(
        state, key,
        CacheEntry{document.id, source_text, stored, provider_id, answer->completion.model}));
  }
  return word_result(answer->record, false, provider_id, answer->completion.model);
}

// Only image/png and image/jpeg pass. translate_page_image runs this check first, so any other
// type fails before the database or the provider is touched.
AppResult<void> check_page_image_type(std::string_view media_type) {
  if (media_type != "image/png" && media_type != "image/jpeg") {
    return base::err(AppError::internal(std::string(kImageMustBeJpegOrPng)));
  }
  return {};
}

AppResult<base::OrderedJson> translate_page_image(AppState& state, const PageImageRequest& req) {
  ZV_CHECK(check_page_image_type(req.media_type));
  const auto document = ZV_TRY(find_document(state, req.document_id));
  const Settings settings = ZV_TRY(load_settings(state));
  const std::string source_text = image_source_text(req.region);
  // A region request is cached under RegionImage and a whole page under PageImage. The model below
  // is chosen for PageImage in both cases.
  const CacheKeyInput key{document.file_hash,
                          req.page,
                          req.region ? CacheKind::RegionImage : CacheKind::PageImage,
                          source_text,
                          view(req.source_language),
                          req.target_language,
                          req.style};
  if (!req.force_refresh) {
    if (auto hit = ZV_TRY(lookup_cached_translation(state, key))) {
      // A cached text that does not parse as a PageImageOutput is skipped, and a fresh translation
      // is requested.
      if (auto output =
              ai_core::parse_json_answer<ai_core::PageImageOutput>(hit->translated_text)) {
        return page_result(*output, true, hit->provider, hit->model);
      }
    }
  }
  const ChosenModel chosen =
      choose_model(settings.ai, CacheKind::PageImage, std::nullopt, req.style);
  const auto provider = ZV_TRY(build_ai_provider(state, chosen, settings, std::nullopt));
  ai_core::PageImageInput input;
  input.image_base64 = req.image_base64;
  input.media_type = req.media_type;
  input.target_language = req.target_language;
  input.style = req.style;
  input.source_language = req.source_language;
  input.page = req.page;
  auto answer = provider->translate_page(chosen.choice, input);
  if (!answer) return base::err(ai_error_to_app_error(std::move(answer).error()));
  const std::string provider_id(provider->id());
  if (settings.privacy.storeTranslations) {
    // Compact, keys in byte order.
    const std::string stored =
        ai_core::write_json(base::Json(ai_core::page_image_output_to_json(answer->record)));
    // Unlike the key, whose source is the fixed area text, the stored entry's source is the joined
    // paragraph sources from the answer.
    ZV_CHECK(store_translation(state, key,
                               CacheEntry{document.id, joined_sources(answer->record), stored,
                                          provider_id, answer->completion.model}));
  }
  return page_result(answer->record, false, provider_id, answer->completion.model);
}

}  // namespace zorvane::ai
