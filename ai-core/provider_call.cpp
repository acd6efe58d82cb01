#include "ai-core/provider_call.hpp"

#include "ai-core/provider_errors.hpp"
#include "base/text.hpp"

namespace zorvane::ai_core {
namespace {

// An error answer is only ever shown as a message: no need to hold more of it.
constexpr std::size_t kMaxErrorBody = 1 << 20;

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string write_json(const base::Json& value) {
  return value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

AiResult<std::string> post_to_provider(const base::http::Client& client, const ProviderPost& post,
                                       const base::http::CancelToken* cancel) {
  for (const auto& [name, value] : post.headers) {
    // Only the name: the value may be a key.
    if (!is_valid_header_value(value)) {
      return base::err(AiError::provider("invalid value for header " + name, 0));
    }
  }
  base::http::Request request;
  request.method = "POST";
  request.url = post.url;
  request.headers = post.headers;
  request.body = post.body;
  request.follow_redirects = false;
  apply_call_limits(post.limits, static_cast<bool>(post.on_chunk), request);

  int status = 0;
  bool head = false;
  bool finished = false;
  std::string body;
  base::http::StreamHandler handler;
  handler.on_head = [&](int s, const base::http::Headers&) {
    status = s;
    head = true;
    return true;
  };
  handler.on_chunk = [&](std::string_view chunk) {
    if (!is_success(status)) {
      if (body.size() < kMaxErrorBody) body.append(chunk.substr(0, kMaxErrorBody - body.size()));
      return true;
    }
    if (!post.on_chunk) {
      body.append(chunk);
      return true;
    }
    if (post.on_chunk(chunk)) return true;
    finished = true;
    return false;
  };

  auto sent = client.stream(request, handler, cancel);
  if (finished) return std::string();
  if (!sent) {
    // An error answer whose body broke off counts as one with an empty body.
    if (head && !is_success(status)) {
      return base::err(extract_provider_error(static_cast<std::uint16_t>(status), ""));
    }
    return base::err(request_error_to_ai_error(sent.error(), head));
  }
  if (!is_success(status)) {
    return base::err(
        extract_provider_error(static_cast<std::uint16_t>(status), base::text::utf8_lossy(body)));
  }
  return body;
}

AiResult<CompletionResult> send_completion(const base::http::Client& client, ProviderPost post,
                                           const CompletionRequest& request,
                                           const OnDelta& on_delta,
                                           const base::http::CancelToken* cancel,
                                           WholeAnswerReader read_whole,
                                           StreamEventReader read_event) {
  if (!on_delta) {
    auto body = post_to_provider(client, post, cancel);
    if (!body) return base::err(std::move(body).error());
    return read_whole(*body, request);
  }
  SseDecoder decoder;
  StreamedAnswer answer;
  answer.result.model = request.model;
  post.on_chunk = [&](std::string_view chunk) {
    for (SseEvent& event : sse_parse_events(decoder, sse_push_bytes(decoder, chunk))) {
      if (!read_event(event, answer, on_delta)) return false;
    }
    return true;
  };
  auto sent = post_to_provider(client, post, cancel);
  if (!sent) return base::err(std::move(sent).error());
  if (answer.failure) return base::err(std::move(*answer.failure));
  if (!answer.finished) return base::err(stream_closed_early());
  return std::move(answer.result);
}

}  // namespace zorvane::ai_core
