/*
 * Turns the JSON arguments of the four AI commands into request records. Each reader names its
 * record's fields once in a RecordReader, reads every field by its position in that name list, and
 * hands the filled record to finish, which yields either the record or a complaint. Fields that
 * may be null or a nested record go through small adapters that map JSON null to an empty optional
 * and otherwise pass the nested reader's complaint on.
 */
#include "native/ai/requests.hpp"

#include <array>

#include <fmt/format.h>

#include "base/record_reader.hpp"

namespace zorvane::ai {

namespace {

using base::RecordReader;

// A passage context that may be null.
base::Result<std::optional<ai_core::PassageContext>, std::string> optional_context(
    const base::Json& value) {
  // JSON null means no context; anything else must parse as a full passage context, and that
  // parser's error text is returned unchanged.
  if (value.is_null()) return std::optional<ai_core::PassageContext>();
  auto context = ai_core::passage_context_from_json(value);
  if (!context) return base::err(std::move(context).error());
  return std::optional<ai_core::PassageContext>(std::move(*context));
}

}  // namespace

// Every index passed to r below is a position in this name list, so reordering the list means
// renumbering each read.
base::Result<TranslateRequest, std::string> read_translate_request(const base::Json& value) {
  RecordReader r(value, "TranslateRequest",
                 {"documentId", "page", "sourceLanguage", "targetLanguage", "style", "context",
                  "forceRefresh", "qualityOverride"},
                 RecordReader::Form::ObjectOnly);
  TranslateRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.source_language = r.optional_string(2);
  req.target_language = r.string(3);
  req.style = r.string(4);
  // The context is read with passage_context_from_json directly, not through optional_context,
  // because this record's context field is a plain PassageContext.
  r.read_record(5, req.context, ai_core::passage_context_from_json);
  r.read(6, req.force_refresh);
  req.quality_override = r.optional_string(7);
  // ZV_TRY returns finish's complaint first; the check for a missing `context` key runs only after
  // every read succeeded, so its message appears only when nothing else is wrong.
  auto read = ZV_TRY(r.finish(std::move(req)));
  if (!value.contains("context")) return base::err(std::string("missing field `context`"));
  return read;
}

base::Result<AssistRequest, std::string> read_assist_request(const base::Json& value) {
  RecordReader r(value, "AssistRequest",
                 {"documentId", "page", "sourceLanguage", "targetLanguage", "kind", "question",
                  "context", "pageText", "forceRefresh", "qualityOverride"},
                 RecordReader::Form::ObjectOnly);
  AssistRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.source_language = r.optional_string(2);
  req.target_language = r.string(3);
  req.kind = r.string(4);
  req.question = r.optional_string(5);
  // optional_context lets this field be null, which leaves the record's context empty.
  r.read_record(6, req.context, optional_context);
  req.page_text = r.optional_string(7);
  r.read(8, req.force_refresh);
  req.quality_override = r.optional_string(9);
  return r.finish(std::move(req));
}

base::Result<WordRequest, std::string> read_word_request(const base::Json& value) {
  RecordReader r(value, "WordRequest",
                 {"documentId", "page", "word", "sentence", "sourceLanguage", "targetLanguage",
                  "forceRefresh"},
                 RecordReader::Form::ObjectOnly);
  WordRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.word = r.string(2);
  req.sentence = r.string(3);
  req.source_language = r.optional_string(4);
  req.target_language = r.string(5);
  r.read(6, req.force_refresh);
  return r.finish(std::move(req));
}

base::Result<PageImageRequest, std::string> read_page_image_request(const base::Json& value) {
  RecordReader r(value, "PageImageRequest",
                 {"documentId", "page", "imageBase64", "mediaType", "sourceLanguage",
                  "targetLanguage", "style", "region", "forceRefresh"},
                 RecordReader::Form::ObjectOnly);
  PageImageRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.image_base64 = r.string(2);
  req.media_type = r.string(3);
  req.source_language = r.optional_string(4);
  req.target_language = r.string(5);
  req.style = r.string(6);
  // A null region is read as no region; anything else must satisfy read_norm_rect, and ZV_TRY
  // passes its complaint on.
  r.read_record(7, req.region,
                [](const base::Json& v) -> base::Result<std::optional<NormRect>, std::string> {
                  if (v.is_null()) return std::optional<NormRect>();
                  return std::optional<NormRect>(ZV_TRY(read_norm_rect(v)));
                });
  r.read(8, req.force_refresh);
  return r.finish(std::move(req));
}

}  // namespace zorvane::ai
