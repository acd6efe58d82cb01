#include "native/account/api.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json_reader.hpp"
#include "base/json_values.hpp"
#include "base/text.hpp"
#include "native/core/state.hpp"

namespace zorvane::account {

namespace {

constexpr std::string_view kAnswerTooLarge = "The server's answer was larger than ";

// The JSON reader keeps the last of a member given twice, which would hide a voice record
// read twice. Such a record is dropped instead, so the account gets the default voice
// limits: a "voice" given twice, or a voice object with a member given twice. The latter
// stays in its place as null, an unreadable record: dropped there, a later "voice" of the
// same object would pass as the only one.
bool keep_voice_record(std::string_view member, base::Json& object,
                       const std::vector<std::string>& repeated, bool nested) {
  if (std::find(repeated.begin(), repeated.end(), "voice") != repeated.end()) {
    object.erase("voice");
  }
  if (nested && member == "voice") object = nullptr;
  return true;
}

constexpr std::string_view kAnswerBrokeOff = "The server's answer broke off before its end.";

bool is_success(int status) { return status >= 200 && status <= 299; }

// The JSON value of an answer's body; null when it is empty or not JSON within the bounds.
base::Json answer_value(std::string_view body) {
  if (body.empty()) return nullptr;
  base::JsonReadOptions options = api_json_bounds();
  options.on_repeated_keys = keep_voice_record;
  auto read = base::read_json(body, options);
  return read ? std::move(*read) : base::Json(nullptr);
}

}  // namespace

base::JsonReadOptions api_json_bounds() {
  base::JsonReadOptions options;
  options.max_depth = 32;
  options.max_memory = 64ull << 20;
  return options;
}

std::string api_base_url() {
  std::string base(kBuiltInApiBase);
  if (const char* value = std::getenv(kApiBaseVariable)) {
    const std::string_view text(value);
    if (base::text::is_valid_utf8(text) && !base::text::trim(text).empty()) base = text;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

AppResult<base::Json> decode_api_answer(const ApiAnswer& answer, AnswerUse use) {
  const bool success = is_success(answer.status);
  if (success && use == AnswerUse::status) return base::Json(nullptr);
  // Half an answer is no answer: read as one, it would pass for an empty one.
  if (success && !answer.body_complete)
    return base::err(AppError::offline(std::string(kAnswerBrokeOff)));
  base::Json value = answer.body_complete ? answer_value(answer.body) : base::Json(nullptr);
  if (success) return value;

  return base::err(map_server_error(
      static_cast<std::uint16_t>(answer.status),
      base::json_string_member(value, "error").value_or(std::string()),
      base::json_string_member(value, "message").value_or(std::string(kServerErrorMessage))));
}

bool is_answer_too_large(const AppError& error) {
  return error.variant() == AppError::Variant::Provider &&
         error.text().starts_with(kAnswerTooLarge);
}

AppResult<void> exchange_api_call(const base::http::Client& client,
                                  const base::http::Request& request,
                                  const std::function<bool(std::string_view)>& on_body,
                                  AnswerUse use) {
  bool headed = false;
  bool stopped = false;
  ApiAnswer refusal;  // the status, and the body of any but a 2xx answer
  const auto success = [&] { return headed && is_success(refusal.status); };
  base::http::StreamHandler handler{[&](int status, const base::http::Headers&) {
                                      headed = true;
                                      refusal.status = status;
                                      return true;
                                    },
                                    [&](std::string_view chunk) {
                                      if (success()) {
                                        stopped = !on_body(chunk);
                                        return !stopped;
                                      }
                                      if (refusal.body.size() + chunk.size() > kMaxApiAnswer) {
                                        refusal.body_complete = false;
                                        return false;
                                      }
                                      refusal.body.append(chunk);
                                      return true;
                                    }};
  auto sent = client.stream(request, handler);
  if (stopped) return {};
  if (success() && (sent || use == AnswerUse::status)) return {};
  if (!sent && sent.error().kind == base::http::ErrorKind::TooLarge) {
    return base::err(
        AppError::provider(std::string(kAnswerTooLarge) +
                               base::http::size_text(request.max_body.value_or(kMaxApiAnswer)) +
                               ", more than the app accepts.",
                           static_cast<std::uint16_t>(refusal.status)));
  }
  if (!sent && !headed) return base::err(AppError::offline(sent.error().message));
  if (!sent) refusal.body_complete = false;
  // A 2xx answer here broke off; any other status is an error.
  return base::err(decode_api_answer(refusal).error());
}

AppResult<base::Json> send_and_decode(const base::http::Client& client,
                                      const base::http::Request& request, AnswerUse use) {
  std::string body;
  ZV_CHECK(exchange_api_call(
      client, request,
      [&](std::string_view chunk) {
        body.append(chunk);
        return true;
      },
      use));
  if (use == AnswerUse::status) return base::Json(nullptr);
  return answer_value(body);
}

std::string json_body(const base::Json& body) {
  return body.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

AppResult<base::Json> api_request(AppState& state, std::string_view method, std::string_view path,
                                  const std::optional<base::Json>& body,
                                  const std::optional<std::string>& token, AnswerUse use) {
  base::http::Request request;
  request.method = std::string(method);
  request.url = api_base_url() + std::string(path);
  request.headers.emplace_back("x-app-version", std::string(kAppVersion));
  request.timeout = kApiRequestTimeout;
  request.max_body = kMaxApiAnswer;
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json_body(*body);
  }
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  return send_and_decode(*state.http_client, request, use);
}

}  // namespace zorvane::account
