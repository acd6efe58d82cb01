#include "native/account/server_request.hpp"

#include <chrono>

#include "native/account/api.hpp"
#include "native/account/sessions.hpp"
#include "native/core/state.hpp"

namespace zorvane::account {

AppError update_required_error() {
  return AppError::server("update_required", std::string(kUpdateRequiredMessage));
}

AppResult<std::string> server_access_token(AppState& state) {
  if (state.update_required.load()) return base::err(update_required_error());
  auto slots = lock_account(state);
  return account_session(state, *slots);
}

AppResult<base::Json> send_server_call(AppState& state, std::string_view method,
                                       std::string_view path, const std::optional<base::Json>& body,
                                       const std::string& token, std::uint64_t max_answer) {
  base::http::Request request;
  request.method = std::string(method);
  request.url = api_base_url() + std::string(path);
  request.headers.emplace_back("Authorization", "Bearer " + token);
  request.timeout = std::chrono::seconds(60);
  request.max_body = max_answer;
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json_body(*body);
  }
  return send_and_decode(*state.http_client, request);
}

AppResult<base::Json> server_request(AppState& state, std::string_view method,
                                     std::string_view path, const std::optional<base::Json>& body,
                                     std::uint64_t max_answer) {
  auto token = ZV_TRY(server_access_token(state));
  auto result = send_server_call(state, method, path, body, token, max_answer);
  if (result || !is_server_code(result.error(), "signed_out")) return result;
  auto fresh = [&] {
    auto slots = lock_account(state);
    return renew_access_token(state, *slots, token);
  }();
  if (!fresh) return base::err(std::move(fresh).error());
  return send_server_call(state, method, path, body, *fresh, max_answer);
}

AppResult<void> send_feedback(AppState& state, const base::Json& feedback) {
  auto sent = server_request(state, "POST", "/v1/feedback", feedback);
  if (!sent) return base::err(std::move(sent).error());
  return {};
}

}  // namespace zorvane::account
