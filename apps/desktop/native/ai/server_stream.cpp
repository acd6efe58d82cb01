// Reading the streamed answers of the product AI service.
#include <optional>

#include "ai-core/sse.hpp"
#include "base/json_values.hpp"
#include "native/ai/server_client.hpp"

namespace zorvane::ai {

namespace {

using ai_core::AiError;
using ai_core::AiResult;
using base::Json;

// StreamRead turns one server-sent-event body into a single completion result. push is given each
// chunk; the first "done" or "error" event fills outcome_, and from then on push returns false to
// stop the read. finish then hands out that outcome.
class StreamRead {
 public:
  explicit StreamRead(const ai_core::OnDelta& on_delta) : on_delta_(on_delta) {}

  // False once the read has ended.
  bool push(std::string_view chunk) {
    // The same decoder_ is passed on every call, so its state carries over from one chunk to the
    // next.
    const std::string text = ai_core::sse_push_bytes(decoder_, chunk);
    for (auto& event : ai_core::sse_parse_events(decoder_, text)) {
      handle(event);
      // Once an outcome is set, later events in the same chunk are never handled, so the first
      // ending event wins.
      if (outcome_) return false;
    }
    return true;
  }

  // The result once the body is over (or the read stopped).
  AiResult<ai_core::CompletionResult> finish() {
    // A body that ends without any "done" or "error" event is reported as a network error.
    if (!outcome_) return base::err(AiError::network(std::string(kStreamClosedEarly)));
    return std::move(*outcome_);
  }

 private:
  void handle(const ai_core::SseEvent& event) {
    // Events without a name, and data that does not parse as JSON, are skipped without error.
    // Parsing with exceptions off returns a discarded value instead of throwing.
    if (!event.event) return;
    const Json data = Json::parse(event.data, nullptr, false);
    if (data.is_discarded()) return;
    const std::string& name = *event.event;
    if (name == "delta") {
      auto piece = base::json_string_member(data, "text");
      // A "delta" without a string "text" is dropped. The piece is added to answer_ before
      // on_delta_ runs, so the final text holds every piece that was forwarded.
      if (!piece) return;
      answer_ += *piece;
      if (on_delta_) on_delta_(*piece);
    } else if (name == "done") {
      ai_core::CompletionResult result;
      result.text = std::move(answer_);
      // A missing "model" leaves the model empty rather than failing the result.
      result.model = base::json_string_member(data, "model").value_or(std::string());
      outcome_ = std::move(result);
    } else if (name == "error") {
      // Only "retryable" decides the status: true maps to 503 and false or absent maps to 400. The
      // code falls back to "provider".
      const bool retryable = base::json_bool_member(data, "retryable").value_or(false);
      outcome_ = base::err(AiError::server(
          base::json_string_member(data, "error").value_or("provider"),
          base::json_string_member(data, "message").value_or(std::string(kStreamErrorMessage)),
          retryable ? 503 : 400));
    }
  }

  // Only a reference is held, so the callback must outlive the reader. In read_server_stream both
  // live for the whole call.
  const ai_core::OnDelta& on_delta_;
  ai_core::SseDecoder decoder_;
  std::string answer_;
  std::optional<AiResult<ai_core::CompletionResult>> outcome_;
};

}  // namespace

AiResult<ai_core::CompletionResult> read_server_stream(const ServerAiClient& client,
                                                       std::string_view path,
                                                       const base::Json& body,
                                                       const ai_core::OnDelta& on_delta,
                                                       const ai_core::CancelToken* cancel) {
  StreamRead read(on_delta);
  auto answer = ZV_TRY(client.server_post_json(
      path, body, [&read](std::string_view chunk) { return read.push(chunk); }, cancel));
  // The status is checked after the body has been read. A non-2xx answer becomes an error from the
  // response, whatever events the body carried.
  if (answer.status < 200 || answer.status > 299) {
    return base::err(server_error_from_response(answer));
  }
  return read.finish();
}

}  // namespace zorvane::ai
