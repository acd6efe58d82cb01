#include "native/ai/requests.hpp"

#include <array>

#include <fmt/format.h>

#include "native/library/record_reader.hpp"

namespace zorvane::ai {

namespace {

using library::RecordReader;

// Absent reads as false; null or another type is refused.
base::Result<bool, std::string> flag(const base::Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) return false;
  if (!it->is_boolean()) {
    return base::err(
        fmt::format("invalid type: {}, expected a boolean", base::json_type_name(*it)));
  }
  return it->get<bool>();
}

base::Result<ai_core::PassageContext, std::string> required_context(const base::Json& record) {
  auto it = record.find("context");
  if (it == record.end()) return base::err(std::string("missing field `context`"));
  return ai_core::passage_context_from_json(*it);
}

base::Result<std::optional<ai_core::PassageContext>, std::string> optional_context(
    const base::Json& record) {
  auto it = record.find("context");
  if (it == record.end() || it->is_null()) return std::optional<ai_core::PassageContext>();
  auto context = ai_core::passage_context_from_json(*it);
  if (!context) return base::err(std::move(context).error());
  return std::optional<ai_core::PassageContext>(std::move(*context));
}

base::Result<double, std::string> coordinate(const base::Json& v) {
  if (!v.is_number()) {
    return base::err(fmt::format("invalid type: {}, expected f64", base::json_type_name(v)));
  }
  return v.get<double>();
}

}  // namespace

base::Result<TranslateRequest, std::string> read_translate_request(const base::Json& value) {
  RecordReader r(
      value, "TranslateRequest",
      {"documentId", "page", "sourceLanguage", "targetLanguage", "style", "qualityOverride"},
      RecordReader::Form::ObjectOnly);
  TranslateRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.source_language = r.optional_string(2);
  req.target_language = r.string(3);
  req.style = r.string(4);
  req.quality_override = r.optional_string(5);
  auto checked = ZV_TRY(r.finish(std::move(req)));
  checked.context = ZV_TRY(required_context(value));
  checked.force_refresh = ZV_TRY(flag(value, "forceRefresh"));
  return checked;
}

base::Result<AssistRequest, std::string> read_assist_request(const base::Json& value) {
  RecordReader r(value, "AssistRequest",
                 {"documentId", "page", "sourceLanguage", "targetLanguage", "kind", "question",
                  "pageText", "qualityOverride"},
                 RecordReader::Form::ObjectOnly);
  AssistRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.source_language = r.optional_string(2);
  req.target_language = r.string(3);
  req.kind = r.string(4);
  req.question = r.optional_string(5);
  req.page_text = r.optional_string(6);
  req.quality_override = r.optional_string(7);
  auto checked = ZV_TRY(r.finish(std::move(req)));
  checked.context = ZV_TRY(optional_context(value));
  checked.force_refresh = ZV_TRY(flag(value, "forceRefresh"));
  return checked;
}

base::Result<WordRequest, std::string> read_word_request(const base::Json& value) {
  RecordReader r(value, "WordRequest",
                 {"documentId", "page", "word", "sentence", "sourceLanguage", "targetLanguage"},
                 RecordReader::Form::ObjectOnly);
  WordRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.word = r.string(2);
  req.sentence = r.string(3);
  req.source_language = r.optional_string(4);
  req.target_language = r.string(5);
  auto checked = ZV_TRY(r.finish(std::move(req)));
  checked.force_refresh = ZV_TRY(flag(value, "forceRefresh"));
  return checked;
}

base::Result<NormRect, std::string> read_norm_rect(const base::Json& value) {
  static constexpr std::array<const char*, 4> kKeys = {"x", "y", "w", "h"};
  std::array<double, 4> v{};
  if (value.is_array()) {
    if (value.size() != 4) {
      return base::err(
          fmt::format("invalid length {}, expected struct NormRect with 4 elements", value.size()));
    }
    for (std::size_t i = 0; i < 4; ++i) v[i] = ZV_TRY(coordinate(value[i]));
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < 4; ++i) {
      auto it = value.find(kKeys[i]);
      if (it == value.end()) return base::err(fmt::format("missing field `{}`", kKeys[i]));
      v[i] = ZV_TRY(coordinate(*it));
    }
  } else {
    return base::err(
        fmt::format("invalid type: {}, expected struct NormRect", base::json_type_name(value)));
  }
  return NormRect{v[0], v[1], v[2], v[3]};
}

base::Result<PageImageRequest, std::string> read_page_image_request(const base::Json& value) {
  RecordReader r(value, "PageImageRequest",
                 {"documentId", "page", "imageBase64", "mediaType", "sourceLanguage",
                  "targetLanguage", "style"},
                 RecordReader::Form::ObjectOnly);
  PageImageRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.image_base64 = r.string(2);
  req.media_type = r.string(3);
  req.source_language = r.optional_string(4);
  req.target_language = r.string(5);
  req.style = r.string(6);
  auto checked = ZV_TRY(r.finish(std::move(req)));
  if (auto it = value.find("region"); it != value.end() && !it->is_null()) {
    checked.region = ZV_TRY(read_norm_rect(*it));
  }
  checked.force_refresh = ZV_TRY(flag(value, "forceRefresh"));
  return checked;
}

}  // namespace zorvane::ai
