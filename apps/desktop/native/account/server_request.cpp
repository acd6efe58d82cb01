/*
 * Sends product API calls as the signed-in account. Each public entry point gets the account's
 * access token through server_access_token, which refuses at once while AppState's update_required
 * flag is set. It then runs one attempt and, when the server answers signed_out, renews the token
 * under the account lock and repeats exactly once. The attempts themselves run without the account
 * lock; only obtaining or renewing the token takes it.
 */
#include "native/account/server_request.hpp"

#include <chrono>

#include "native/account/api.hpp"
#include "native/account/sessions.hpp"
#include "native/core/state.hpp"

namespace zorvane::account {

namespace {

base::http::Request server_call(std::string_view method, std::string_view path,
                                const std::string& token) {
  base::http::Request request;
  request.method = std::string(method);
  request.url = api_base_url() + std::string(path);
  // The only header every attempt shares; unlike api_request, no x-app-version is sent.
  request.headers.emplace_back("Authorization", "Bearer " + token);
  return request;
}

}  // namespace

AppError update_required_error() {
  return AppError::server("update_required", std::string(kUpdateRequiredMessage));
}

AppResult<std::string> server_access_token(AppState& state) {
  // Checked before waiting for the account lock, so a required update refuses calls without
  // touching the session.
  if (state.update_required.load()) return base::err(update_required_error());
  // The guard lives until the return, so the lock covers only obtaining or renewing the token, not
  // the call that uses it.
  auto slots = lock_account(state);
  return account_session(state, *slots);
}

namespace {

// `call` with the account's token, renewed once (the account lock taken only for that) when the
// server answers that the session is over.
template <class Call>
auto as_account(AppState& state, const Call& call) -> decltype(call(std::string())) {
  const std::string token = ZV_TRY(server_access_token(state));
  // The refused token is passed to the renewal so that renew_access_token can tell whether a
  // concurrent call already replaced it, and use that newer token instead of renewing again.
  return with_one_renewal(token, call, [&](const std::string& refused) {
    auto slots = lock_account(state);
    return renew_access_token(state, *slots, refused);
  });
}

}  // namespace

AppResult<base::Json> send_server_call(AppState& state, std::string_view method,
                                       std::string_view path,
                                       const std::optional<std::string>& body_text,
                                       const std::string& token, std::uint64_t max_answer,
                                       AnswerUse use) {
  base::http::Request request = server_call(method, path, token);
  request.timeout = std::chrono::seconds(60);
  request.max_body = max_answer;
  if (body_text) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = *body_text;
  }
  return send_and_decode(*state.http_client, request, use);
}

AppResult<base::Json> server_request(AppState& state, std::string_view method,
                                     std::string_view path, const std::optional<base::Json>& body,
                                     std::uint64_t max_answer, AnswerUse use) {
  // Serialized once, outside the lambda, so a repeat after renewal sends the same text without
  // writing it again.
  const std::optional<std::string> text = body ? std::optional(json_body(*body)) : std::nullopt;
  return as_account(state, [&](const std::string& token) {
    return send_server_call(state, method, path, text, token, max_answer, use);
  });
}

AppResult<base::Json> server_request_text(AppState& state, std::string_view method,
                                          std::string_view path, std::string body_text,
                                          std::uint64_t max_answer, AnswerUse use) {
  const std::optional<std::string> text(std::move(body_text));
  return as_account(state, [&](const std::string& token) {
    return send_server_call(state, method, path, text, token, max_answer, use);
  });
}

namespace {

AppResult<void> stream_server_call(AppState& state, std::string_view method, std::string_view path,
                                   const std::string& token, const StreamLimits& limits,
                                   const std::function<bool(std::string_view)>& on_body) {
  base::http::Request request = server_call(method, path, token);
  // A streamed answer is bounded by time, both for the whole exchange and for the longest silence,
  // rather than by the fixed 60 seconds of send_server_call.
  request.timeout = limits.whole;
  request.stall_timeout = limits.stall;
  return exchange_api_call(*state.http_client, request, on_body);
}

}  // namespace

AppResult<void> server_stream(AppState& state, std::string_view method, std::string_view path,
                              const StreamLimits& limits,
                              const std::function<bool(std::string_view)>& on_body) {
  return as_account(state, [&](const std::string& token) {
    return stream_server_call(state, method, path, token, limits, on_body);
  });
}

AppResult<void> send_feedback(AppState& state, const base::Json& feedback) {
  // AnswerUse::status makes any 2xx a success even if its body broke off or ran past
  // kMaxApiAnswer; the decoded value is then dropped.
  auto sent =
      server_request(state, "POST", "/v1/feedback", feedback, kMaxApiAnswer, AnswerUse::status);
  if (!sent) return base::err(std::move(sent).error());
  return {};
}

}  // namespace zorvane::account
