#include "ai-core/provider_errors.hpp"

#include <fmt/format.h>

#include "base/json_values.hpp"

namespace zorvane::ai_core {

AiError request_error_to_ai_error(const base::http::Error& error, bool during_body) {
  using base::http::ErrorKind;
  switch (error.kind) {
    case ErrorKind::Connect:
    case ErrorKind::Timeout:
    case ErrorKind::Stalled:
    case ErrorKind::Tls:
    case ErrorKind::Cancelled:
      return AiError::network(error.message);
    case ErrorKind::InvalidRequest:
    case ErrorKind::TooLarge:
      return AiError::provider(error.message, 0);
    case ErrorKind::Other:
      break;
  }
  // Before the head, the request could not be sent or no answer came.
  if (!during_body) return AiError::network(error.message);
  return AiError::provider(error.message, 0);
}

AiError stream_closed_early() {
  return AiError::network("the connection to the AI provider closed before the answer finished");
}

AiError body_decoding_error(std::string_view body) {
  std::string text = "error decoding response body";
  try {
    [[maybe_unused]] base::Json parsed = base::Json::parse(body);
  } catch (const base::Json::exception& e) {
    // The parser's words without its exception tag.
    std::string_view what = e.what();
    if (auto tag_end = what.find("] "); what.starts_with("[json.") && tag_end != what.npos) {
      what.remove_prefix(tag_end + 2);
    }
    text.append(": ").append(what);
  }
  return AiError::provider(std::move(text), 0);
}

AiError extract_provider_error(std::uint16_t status, std::string_view body) {
  std::string message = fmt::format("HTTP {}", status);
  base::Json parsed = base::Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    const base::Json* found = base::json_at(parsed, "/error/message");
    if (found == nullptr) found = base::json_at(parsed, "/0/error/message");
    if (found != nullptr && found->is_string()) message = found->get<std::string>();
  }
  if (status == 429 || status == 529) return AiError::rate_limited();
  if (status == 401 || status == 403) {
    return AiError::provider("The API key was rejected: " + message, status);
  }
  if (status == 400 && (body.find("API_KEY_INVALID") != std::string_view::npos ||
                        message.find("API key not valid") != std::string::npos)) {
    return AiError::provider("The API key was rejected: " + message, 401);
  }
  return AiError::provider(std::move(message), status);
}

bool is_valid_header_value(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

std::string_view strip_models_prefix(std::string_view model) {
  if (model.starts_with("models/")) model.remove_prefix(7);
  return model;
}

}  // namespace zorvane::ai_core
