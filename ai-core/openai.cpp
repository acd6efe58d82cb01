/*
 * Sends OpenAI-style chat-completion requests for three flavors and reads the answers into a
 * CompletionResult. complete builds the POST from openai_request_body, setting the stream flag
 * whenever an on_delta callback is given, and hands send_completion both readers:
 * read_openai_answer for a whole JSON body and read_openai_event for each server-sent event. Both
 * readers strip the model name and take token counts from parse_openai_usage.
 */
#include "ai-core/openai.hpp"

#include <algorithm>

#include "ai-core/prompt_texts.hpp"
#include "ai-core/provider_call.hpp"
#include "ai-core/provider_errors.hpp"
#include "ai-core/sse.hpp"
#include "base/json_values.hpp"
#include "base/text.hpp"

namespace zorvane::ai_core {
namespace {

using base::Json;
using base::json_at;
using base::json_count;
using base::json_string_at;

// A text part becomes a "text" item; any other part is read as an image and sent inline as a data
// URL, "data:<media type>;base64,<data>".
Json openai_part(const ContentPart& part) {
  if (const auto* text = std::get_if<ContentPart::Text>(&part.value)) {
    return Json{{"text", text->text}, {"type", "text"}};
  }
  const auto& image = std::get<ContentPart::Image>(part.value);
  return Json{{"image_url", {{"url", "data:" + image.media_type + ";base64," + image.data}}},
              {"type", "image_url"}};
}

// False once the answer is complete or refused: the rest of the body is not read.
bool read_openai_event(const SseEvent& event, StreamedAnswer& answer, const OnDelta& on_delta) {
  CompletionResult& result = answer.result;
  // This is the end marker: the answer is complete and nothing after it is read, so a chunk sent
  // later never reaches the text.
  if (event.data == "[DONE]") {
    answer.finished = true;
    return false;
  }
  Json data = Json::parse(event.data, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded()) return true;  // keep-alives and other non-JSON data
  // Any chunk may name the model, and the last one seen wins, with the prefix removed:
  // "models/gemini-x" becomes "gemini-x".
  if (auto model = json_string_at(data, "/model")) result.model = strip_models_prefix(*model);
  if (const Json* usage = base::json_member(data, "usage")) {
    // A null or unreadable usage yields nothing, so any usage read earlier is kept.
    if (auto parsed = parse_openai_usage(*usage)) result.usage = *parsed;
  }
  // Every content string, even an empty one, is appended and passed on, so the streamed pieces
  // join to exactly the final text.
  if (auto piece = json_string_at(data, "/choices/0/delta/content")) {
    result.text.append(*piece);
    on_delta(*piece);
  }
  auto finish_reason = json_string_at(data, "/choices/0/finish_reason");
  // A filtered answer fails as a refusal even though earlier pieces have already gone to on_delta.
  if (finish_reason == "content_filter") {
    answer.failure = AiError::refusal("");
    return false;
  }
  // The model's own end: only the usage chunk and "[DONE]" may still follow.
  if (finish_reason) answer.finished = true;
  return true;
}

AiResult<CompletionResult> read_openai_answer(const std::string& body,
                                              const CompletionRequest& request) {
  Json answer = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A body that is not JSON becomes the body-decoding error, not an empty answer.
  if (answer.is_discarded()) return base::err(body_decoding_error(body));
  // This is checked before the content, so a filtered answer is refused even when it carries text.
  if (json_string_at(answer, "/choices/0/finish_reason") == "content_filter") {
    return base::err(AiError::refusal(""));
  }
  CompletionResult result;
  // The text is kept with its spaces and only the emptiness check trims, so "  Hallo " stays as
  // sent while " \n " fails.
  result.text = json_string_at(answer, "/choices/0/message/content").value_or("");
  if (base::text::trim(result.text).empty()) {
    return base::err(AiError::invalid_response("empty response"));
  }
  if (auto model = json_string_at(answer, "/model")) {
    result.model = strip_models_prefix(*model);
  } else {
    result.model = request.model;
  }
  if (const Json* usage = json_at(answer, "/usage")) {
    // A usage object that cannot be read counts as zero; it does not fail the answer.
    result.usage = parse_openai_usage(*usage).value_or(TokenUsage{});
  }
  return result;
}

}  // namespace

std::string_view openai_flavor_id(OpenAiFlavor flavor) {
  switch (flavor) {
    case OpenAiFlavor::DeepSeek:
      return "deepseek";
    case OpenAiFlavor::Gemini:
      return "gemini";
    case OpenAiFlavor::OpenAiCompatible:
      break;
  }
  return "openai_compatible";
}

OpenAiCompatibleClient::OpenAiCompatibleClient(std::string base_url,
                                               std::optional<std::string> api_key,
                                               base::http::ClientHandle client, OpenAiFlavor flavor,
                                               CallLimits limits)
    : base_url_(std::move(base_url)),
      api_key_(std::move(api_key)),
      client_(std::move(client)),
      flavor_(flavor),
      limits_(limits) {}

std::string_view OpenAiCompatibleClient::id() const { return openai_flavor_id(flavor_); }

// DeepSeek gets the schema appended to its system text and only a plain json_object format; the
// other flavors get a strict json_schema named "result". Effort is sent to DeepSeek and Gemini
// only, and DeepSeek without effort gets thinking disabled. A streaming body also asks for a usage
// chunk through stream_options.
Json openai_request_body(const CompletionRequest& request, OpenAiFlavor flavor, bool stream) {
  std::string system = request.system;
  if (flavor == OpenAiFlavor::DeepSeek && request.response_schema) {
    system += prompt_text::kSchemaInstruction;
    system += write_json(*request.response_schema);
  }
  Json parts = Json::array();
  for (const ContentPart& part : request.parts) parts.push_back(openai_part(part));

  Json body = Json::object();
  body["messages"] = Json::array({Json{{"content", std::move(system)}, {"role", "system"}},
                                  Json{{"content", std::move(parts)}, {"role", "user"}}});
  body["model"] = request.model;
  if (request.effort && flavor != OpenAiFlavor::OpenAiCompatible) {
    body["reasoning_effort"] = *request.effort;
  }
  if (request.response_schema) {
    if (flavor == OpenAiFlavor::DeepSeek) {
      body["response_format"] = Json{{"type", "json_object"}};
    } else {
      body["response_format"] =
          Json{{"json_schema",
                {{"name", "result"}, {"schema", *request.response_schema}, {"strict", true}}},
               {"type", "json_schema"}};
    }
  }
  body["stream"] = stream;
  if (stream) body["stream_options"] = Json{{"include_usage", true}};
  if (flavor == OpenAiFlavor::DeepSeek && !request.effort) {
    body["thinking"] = Json{{"type", "disabled"}};
  }
  return body;
}

std::optional<TokenUsage> parse_openai_usage(const Json& usage) {
  if (!usage.is_object()) return std::nullopt;
  auto prompt = json_count(json_at(usage, "/prompt_tokens"));
  if (!prompt) return std::nullopt;
  auto cached_count = json_count(json_at(usage, "/prompt_tokens_details/cached_tokens"));
  if (!cached_count) cached_count = json_count(json_at(usage, "/prompt_cache_hit_tokens"));
  // Cached tokens come from prompt_tokens_details, falling back to prompt_cache_hit_tokens, and
  // are clamped to the prompt so input never goes below zero: a prompt of 10 with 30 cached gives
  // input 0 and cache 10.
  const std::uint64_t cached = std::min(cached_count.value_or(0), *prompt);
  std::uint64_t output = json_count(json_at(usage, "/completion_tokens")).value_or(0);
  // For example, prompt 100, completion 20 and total 150 give output max(20, 50) = 50; a total at
  // or under the prompt adds nothing.
  if (auto total = json_count(json_at(usage, "/total_tokens"))) {
    // Reasoning that a provider counts in the total but not in the completion.
    output = std::max(output, *total > *prompt ? *total - *prompt : 0);
  }
  TokenUsage out;
  out.input_tokens = *prompt - cached;
  out.cache_read_tokens = cached;
  out.output_tokens = output;
  return out;
}

AiResult<CompletionResult> OpenAiCompatibleClient::complete(const CompletionRequest& request,
                                                            const OnDelta& on_delta,
                                                            const CancelToken* cancel) const {
  // A model name of only white space is refused before any request is built; any other name is
  // sent untrimmed.
  if (base::text::trim(request.model).empty()) {
    return base::err(
        AiError::internal("Choose a model for the OpenAI-compatible provider in Settings → AI."));
  }
  const bool streaming = static_cast<bool>(on_delta);
  ProviderPost post;
  post.url = base_url_ + "/chat/completions";
  post.headers.emplace_back("Content-Type", "application/json");
  if (api_key_) post.headers.emplace_back("Authorization", "Bearer " + *api_key_);
  post.body = write_json(openai_request_body(request, flavor_, streaming));
  post.limits = limits_;

  return send_completion(*client_, std::move(post), request, on_delta, cancel, read_openai_answer,
                         read_openai_event);
}

}  // namespace zorvane::ai_core
