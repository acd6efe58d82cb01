#include "native/account/api.hpp"

#include <chrono>
#include <cstdlib>

#include "base/text.hpp"
#include "native/core/state.hpp"

namespace zorvane::account {

std::string api_base_url() {
  std::string base(kBuiltInApiBase);
  if (const char* value = std::getenv(kApiBaseVariable)) {
    const std::string_view text(value);
    if (base::text::is_valid_utf8(text) && !base::text::trim(text).empty()) base = text;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

AppResult<base::Json> decode_api_answer(const ApiAnswer& answer) {
  base::Json value = nullptr;
  if (answer.body_complete && !answer.body.empty()) {
    value = base::Json::parse(answer.body, nullptr, false);
    if (value.is_discarded()) value = nullptr;
  }
  if (answer.status >= 200 && answer.status <= 299) return value;

  std::string message(kServerErrorMessage);
  std::string code;
  if (value.is_object()) {
    if (auto it = value.find("message"); it != value.end() && it->is_string()) {
      message = it->get<std::string>();
    }
    if (auto it = value.find("error"); it != value.end() && it->is_string()) {
      code = it->get<std::string>();
    }
  }
  return base::err(
      map_server_error(static_cast<std::uint16_t>(answer.status), code, std::move(message)));
}

AppResult<base::Json> send_and_decode(const base::http::Client& client,
                                      const base::http::Request& request) {
  ApiAnswer answer;
  bool headed = false;
  base::http::StreamHandler handler{[&](int status, const base::http::Headers&) {
                                      headed = true;
                                      answer.status = status;
                                      return true;
                                    },
                                    [&](std::string_view chunk) {
                                      answer.body.append(chunk);
                                      return true;
                                    }};
  auto sent = client.stream(request, handler);
  if (!sent && sent.error().kind == base::http::ErrorKind::TooLarge) {
    return base::err(AppError::provider(
        "The server's answer was larger than " +
            base::http::size_text(request.max_body.value_or(answer.body.size())) +
            ", more than the app accepts.",
        static_cast<std::uint16_t>(answer.status)));
  }
  if (!sent) {
    if (!headed) return base::err(AppError::offline(sent.error().message));
    answer.body_complete = false;
  }
  return decode_api_answer(answer);
}

std::string json_body(const base::Json& body) {
  return body.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

AppResult<base::Json> api_request(AppState& state, std::string_view method, std::string_view path,
                                  const std::optional<base::Json>& body,
                                  const std::optional<std::string>& token) {
  base::http::Request request;
  request.method = std::string(method);
  request.url = api_base_url() + std::string(path);
  request.headers.emplace_back("x-app-version", std::string(kAppVersion));
  request.timeout = std::chrono::seconds(20);
  request.max_body = kMaxApiAnswer;
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json_body(*body);
  }
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  return send_and_decode(*state.http_client, request);
}

}  // namespace zorvane::account
