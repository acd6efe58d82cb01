/*
 * Speaks to the product's AI service over HTTP for the reading tasks. Each task builds a JSON body
 * carrying the client's quality string and posts it through server_post_json, which sends once
 * and, after a 401 when a token source exists, once more with a renewed token. Translate and
 * assist answers are streamed and handed to read_server_stream; word, vision and lines answers
 * arrive as one JSON object that server_json_call parses and the list and record readers here turn
 * into records. Non-2xx answers become server errors, and malformed 2xx bodies become
 * invalid_response errors.
 */
#include "native/ai/server_client.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ai-core/provider_call.hpp"
#include "ai-core/provider_errors.hpp"
#include "base/json_strict.hpp"
#include "base/json_values.hpp"
#include "base/record_reader.hpp"
#include "native/account/api.hpp"
#include "native/ai/word_analysis.hpp"

namespace zorvane::ai {

namespace {

using ai_core::AiError;
using ai_core::AiResult;
using base::Json;

// An error answer is only shown as a message.
constexpr std::size_t kMaxErrorBody = 1 << 20;

// Inclusive 2xx range: 200 and 299 count as success, while 300 and a status of 0 (no head received
// yet) do not.
bool is_success(int status) { return status >= 200 && status <= 299; }

Json coordinate(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Structured answers have no streamed text, so the completion holds only the answer's `model`
// string, or an empty string when it is missing.
ai_core::CompletionResult empty_completion(const Json& answer) {
  ai_core::CompletionResult c;
  c.model = base::json_string_member(answer, "model").value_or(std::string());
  return c;
}

AiError mismatch(std::string what) { return AiError::invalid_response(std::move(what)); }

// Each item of the list `key` through `read_item`, which reads one record.
template <class T, class F>
AiResult<std::vector<T>> read_list(const Json& value, const char* key, F read_item) {
  // Anything but an array fails, including the null a missing key yields: a vision answer without
  // `paragraphs` reports "invalid type: null for `paragraphs`, expected a sequence".
  if (!value.is_array()) {
    return base::err(mismatch(fmt::format("invalid type: {} for `{}`, expected a sequence",
                                          base::json_type_name(value), key)));
  }
  std::vector<T> out;
  for (const auto& item : value) {
    auto record = read_item(item);
    // The first bad item ends the read; its reader's text becomes an invalid_response error and
    // items already read are dropped.
    if (!record) return base::err(mismatch(std::move(record).error()));
    out.push_back(std::move(*record));
  }
  return out;
}

// Both fields are read as strings; a pair without `translation` fails as "missing field
// `translation` in struct ParagraphPair".
base::Result<ai_core::ParagraphPair, std::string> read_paragraph(const Json& item) {
  base::RecordReader r(item, "ParagraphPair", {"source", "translation"},
                       base::RecordReader::Form::KeyedInOrder);
  ai_core::ParagraphPair p;
  p.source = r.string(0);
  p.translation = r.string(1);
  return r.finish(std::move(p));
}

// id is read as u32, so 4294967295 is accepted while 4294967296 fails the whole list.
base::Result<ai_core::LineText, std::string> read_line(const Json& item) {
  base::RecordReader r(item, "LineText", {"id", "text"}, base::RecordReader::Form::KeyedInOrder);
  ai_core::LineText line;
  line.id = r.u32(0);
  line.text = r.string(1);
  return r.finish(std::move(line));
}

}  // namespace

// Absent optional passage parts are written as null rather than left out, so these three keys are
// always present.
base::Json passage_context_body(const ai_core::PassageContext& context) {
  Json j = Json::object();
  j["after"] = base::optional_to_json<Json>(context.after);
  j["before"] = base::optional_to_json<Json>(context.before);
  j["paragraph"] = base::optional_to_json<Json>(context.paragraph);
  j["selected"] = context.selected;
  // wholePage is written only when true; a false flag leaves the key out entirely.
  if (context.whole_page) j["wholePage"] = true;
  return j;
}

// No model is named in any body; `quality` stands in its place, and a missing source language is
// sent as null.
base::Json build_translate_body(std::string_view quality, const ai_core::TranslateInput& input) {
  Json j = Json::object();
  j["context"] = passage_context_body(input.passage);
  j["quality"] = quality;
  j["sourceLanguage"] = base::optional_to_json<Json>(input.source_language);
  j["style"] = input.style;
  j["targetLanguage"] = input.target_language;
  return j;
}

base::Json build_assist_body(std::string_view quality, const ai_core::AssistInput& input) {
  Json j = Json::object();
  // An assist without a passage sends `context` as null.
  j["context"] = input.passage ? passage_context_body(*input.passage) : Json(nullptr);
  j["kind"] = input.kind;
  j["page"] = input.page;
  j["pageText"] = base::optional_to_json<Json>(input.page_text);
  j["quality"] = quality;
  j["question"] = base::optional_to_json<Json>(input.question);
  j["sourceLanguage"] = base::optional_to_json<Json>(input.source_language);
  j["targetLanguage"] = input.target_language;
  return j;
}

base::Json build_word_body(std::string_view quality, const ai_core::WordInput& input) {
  Json j = Json::object();
  j["quality"] = quality;
  j["sentence"] = input.sentence;
  j["sourceLanguage"] = base::optional_to_json<Json>(input.source_language);
  j["targetLanguage"] = input.target_language;
  j["word"] = input.word;
  return j;
}

base::Json build_vision_body(std::string_view quality, const ai_core::PageImageInput& input) {
  Json j = Json::object();
  j["imageBase64"] = input.image_base64;
  j["mediaType"] = input.media_type;
  j["page"] = input.page;
  j["quality"] = quality;
  j["sourceLanguage"] = base::optional_to_json<Json>(input.source_language);
  j["style"] = input.style;
  j["targetLanguage"] = input.target_language;
  return j;
}

// Each line sends its text plus x, y, w and h through coordinate, so x 0.5, y infinity, w 0.25, h
// NaN goes out as x 0.5, y null, w 0.25, h null. No target language or style is sent for this
// task.
base::Json build_lines_body(std::string_view quality, const ai_core::PageLinesInput& input) {
  Json lines = Json::array();
  for (const auto& line : input.lines) {
    Json l = Json::object();
    l["h"] = coordinate(line.h);
    l["text"] = line.text;
    l["w"] = coordinate(line.w);
    l["x"] = coordinate(line.x);
    l["y"] = coordinate(line.y);
    lines.push_back(std::move(l));
  }
  Json j = Json::object();
  j["imageBase64"] = input.image_base64;
  j["lines"] = std::move(lines);
  j["mediaType"] = input.media_type;
  j["page"] = input.page;
  j["quality"] = quality;
  j["sourceLanguage"] = base::optional_to_json<Json>(input.source_language);
  return j;
}

// Parsing with exceptions off means a non-JSON body, such as an HTML error page, yields no string
// members, so the defaults stand: code "provider" and the account's generic server message.
ai_core::AiError server_error_from_response(const ServerAnswer& answer) {
  Json body = Json::parse(answer.body, nullptr, false);
  std::string code = "provider";
  std::string message(account::kServerErrorMessage);
  if (auto text = base::json_string_member(body, "error")) code = std::move(*text);
  if (auto text = base::json_string_member(body, "message")) message = std::move(*text);
  // Non-string `error` or `message` members are ignored the same way, so
  // {"error":{"x":1},"message":5} keeps both defaults; the HTTP status is carried as a 16-bit
  // number.
  return AiError::server(std::move(code), std::move(message),
                         static_cast<std::uint16_t>(answer.status));
}

ServerAiClient::ServerAiClient(base::http::ClientHandle client, std::string api_base,
                               std::string access_token, std::string quality,
                               std::shared_ptr<AccessTokenSource> source,
                               ai_core::CallLimits limits)
    : client_(std::move(client)),
      api_base_(std::move(api_base)),
      access_token_(std::move(access_token)),
      quality_(std::move(quality)),
      source_(std::move(source)),
      limits_(limits) {}

AiResult<ServerAnswer> ServerAiClient::post_once(std::string_view path, const std::string& token,
                                                 const std::string& body, const ChunkReader& reader,
                                                 const ai_core::CancelToken* cancel) const {
  // The header value is checked before any request is built, so a token that cannot travel in a
  // header fails locally with status 0 and nothing is sent.
  const std::string bearer = "Bearer " + token;
  // Only the header's name is ever reported: the value is a credential.
  if (!ai_core::is_valid_header_value(bearer)) {
    return base::err(AiError::provider("invalid value for header Authorization", 0));
  }
  base::http::Request request;
  request.method = "POST";
  request.url = api_base_ + std::string(path);
  request.headers = {{"Authorization", bearer},
                     {"x-app-version", std::string(account::kAppVersion)},
                     {"Content-Type", "application/json"}};
  request.body = body;
  ai_core::apply_call_limits(limits_, static_cast<bool>(reader), request);

  // These locals are written by the handler's callbacks while stream runs: head records that a
  // status arrived, finished that the reader asked to stop.
  ServerAnswer answer;
  bool head = false;
  bool finished = false;
  base::http::StreamHandler handler;
  handler.on_head = [&](int status, const base::http::Headers&) {
    answer.status = status;
    head = true;
    return true;
  };
  handler.on_chunk = [&](std::string_view chunk) {
    // A non-2xx body is never handed to the reader; it is gathered for the caller to judge.
    if (!is_success(answer.status)) {
      // Error bodies keep at most 1 << 20 = 1,048,576 bytes: a chunk crossing the cap is cut at
      // it, and later chunks are dropped while the handler keeps returning true so the read
      // carries on.
      if (answer.body.size() < kMaxErrorBody) {
        answer.body.append(chunk.substr(0, kMaxErrorBody - answer.body.size()));
      }
      return true;
    }
    // Without a reader a 2xx body is collected whole, with no size cap, for server_json_call to
    // parse.
    if (!reader) {
      answer.body.append(chunk);
      return true;
    }
    // A reader returning false stops the transfer; finished marks that stop as a success rather
    // than a failure.
    if (reader(chunk)) return true;
    finished = true;
    return false;
  };
  auto sent = client_->stream(request, handler, cancel);
  // A reader that stopped the read wins over whatever stream reports, because the answer it wanted
  // is complete.
  if (finished) return answer;
  if (!sent) {
    // A refused answer whose body broke off is judged by what arrived.
    if (head && !is_success(answer.status)) return answer;
    // Otherwise the transport failure becomes an AiError; head tells request_error_to_ai_error
    // whether it came after the status line, as with a connection cut mid-body.
    return base::err(ai_core::request_error_to_ai_error(sent.error(), head));
  }
  // For a 2xx read through a reader, answer.body stays empty because the chunks went to the
  // reader.
  return answer;
}

AiResult<ServerAnswer> ServerAiClient::server_post_json(std::string_view path,
                                                        const base::Json& body,
                                                        const ChunkReader& reader,
                                                        const ai_core::CancelToken* cancel) const {
  // The body is serialised once, so a renewed attempt sends exactly the same bytes.
  const std::string text = ai_core::write_json(body);
  auto first = post_once(path, access_token_, text, reader, cancel);
  // Only a 401 that actually arrived is renewed, and only when a token source exists; transport
  // errors and every other status return as they are.
  if (!first || first->status != 401 || !source_) return first;
  // The rejected token is always the one given at construction: access_token_ is never replaced,
  // so the next call on this client starts from it again.
  auto fresh = source_->replace_rejected_token(access_token_);
  if (!fresh) return base::err(std::move(fresh).error());
  // The second answer returns as it is, even a second 401, so each call makes at most two requests
  // and one renewal.
  return post_once(path, *fresh, text, reader, cancel);
}

AiResult<base::Json> ServerAiClient::server_json_call(std::string_view path, const base::Json& body,
                                                      const ai_core::CancelToken* cancel) const {
  // The empty reader makes post_once collect the 2xx body into the answer.
  auto answer = ZV_TRY(server_post_json(path, body, {}, cancel));
  if (!is_success(answer.status)) return base::err(server_error_from_response(answer));
  // A 2xx body that is not strict JSON, such as "<html>", becomes invalid_response with the
  // parser's message.
  auto value = base::parse_json_strict(answer.body);
  if (!value) return base::err(AiError::invalid_response(value.error().message));
  return std::move(*value);
}

AiResult<ai_core::CompletionResult> ServerAiClient::complete(const ai_core::CompletionRequest&,
                                                             const ai_core::OnDelta&,
                                                             const ai_core::CancelToken*) const {
  // Free-form completions are refused without contacting the service.
  return base::err(AiError::internal(std::string(kReadingTasksOnly)));
}

AiResult<ai_core::CompletionResult> ServerAiClient::translate(
    const ai_core::ModelChoice&, const ai_core::TranslateInput& input,
    const ai_core::OnDelta& on_delta, const ai_core::CancelToken* cancel) const {
  // The ModelChoice argument is ignored here and in each task below; quality_ travels in the body
  // instead.
  return read_server_stream(*this, "/v1/ai/translate", build_translate_body(quality_, input),
                            on_delta, cancel);
}

AiResult<ai_core::CompletionResult> ServerAiClient::assist_explain(
    const ai_core::ModelChoice&, const ai_core::AssistInput& input,
    const ai_core::OnDelta& on_delta, const ai_core::CancelToken* cancel) const {
  return read_server_stream(*this, "/v1/ai/assist", build_assist_body(quality_, input), on_delta,
                            cancel);
}

AiResult<ai_core::CompletionResult> ServerAiClient::assist_grammar(
    const ai_core::ModelChoice& choice, const ai_core::AssistInput& input,
    const ai_core::OnDelta& on_delta, const ai_core::CancelToken* cancel) const {
  // Grammar and ask share the assist endpoint; the kind inside the input tells them apart in the
  // body.
  return assist_explain(choice, input, on_delta, cancel);
}

AiResult<ai_core::CompletionResult> ServerAiClient::assist_ask(
    const ai_core::ModelChoice& choice, const ai_core::AssistInput& input,
    const ai_core::OnDelta& on_delta, const ai_core::CancelToken* cancel) const {
  return assist_explain(choice, input, on_delta, cancel);
}

AiResult<ai_core::StructuredAnswer<ai_core::WordAnalysis>> ServerAiClient::describe_word(
    const ai_core::ModelChoice&, const ai_core::WordInput& input,
    const ai_core::CancelToken* cancel) const {
  auto answer = ZV_TRY(server_json_call("/v1/ai/word", build_word_body(quality_, input), cancel));
  // A missing `analysis` is read as null, which word_analysis_from_json refuses with "invalid
  // type: null, expected struct WordAnalysis".
  auto analysis = word_analysis_from_json(base::json_member_or_null(answer, "analysis"));
  if (!analysis) return base::err(mismatch(std::move(analysis).error()));
  return ai_core::StructuredAnswer<ai_core::WordAnalysis>{std::move(*analysis),
                                                          empty_completion(answer)};
}

AiResult<ai_core::StructuredAnswer<ai_core::PageImageOutput>> ServerAiClient::translate_page(
    const ai_core::ModelChoice&, const ai_core::PageImageInput& input,
    const ai_core::CancelToken* cancel) const {
  auto answer =
      ZV_TRY(server_json_call("/v1/ai/vision", build_vision_body(quality_, input), cancel));
  ai_core::PageImageOutput output;
  output.paragraphs = ZV_TRY(read_list<ai_core::ParagraphPair>(
      base::json_member_or_null(answer, "paragraphs"), "paragraphs", read_paragraph));
  // A source language that is absent or not a string is left empty rather than failing the answer.
  output.source_language = base::json_string_member(answer, "sourceLanguage");
  return ai_core::StructuredAnswer<ai_core::PageImageOutput>{std::move(output),
                                                             empty_completion(answer)};
}

AiResult<ai_core::StructuredAnswer<ai_core::PageLinesOutput>> ServerAiClient::read_page_lines(
    const ai_core::ModelChoice&, const ai_core::PageLinesInput& input,
    const ai_core::CancelToken* cancel) const {
  auto answer = ZV_TRY(server_json_call("/v1/ai/lines", build_lines_body(quality_, input), cancel));
  ai_core::PageLinesOutput output;
  // Lines go through the same list reader, so one bad line fails the whole answer.
  output.lines = ZV_TRY(
      read_list<ai_core::LineText>(base::json_member_or_null(answer, "lines"), "lines", read_line));
  return ai_core::StructuredAnswer<ai_core::PageLinesOutput>{std::move(output),
                                                             empty_completion(answer)};
}

}  // namespace zorvane::ai
