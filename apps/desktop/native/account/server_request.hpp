#pragma once
// Requests made as the signed-in account (sync, feedback): the account's token,
// one renewal and repeat after signed_out, refused while an update is required.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "native/account/api.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::account {

AppError update_required_error();

// The account's access token; takes the account lock only to obtain it.
AppResult<std::string> server_access_token(AppState& state);
// One attempt: bearer token, 60 seconds, optional body of JSON text, no x-app-version; an
// answer past `max_answer` bytes is refused unless only its status is used.
AppResult<base::Json> send_server_call(AppState& state, std::string_view method,
                                       std::string_view path,
                                       const std::optional<std::string>& body_text,
                                       const std::string& token,
                                       std::uint64_t max_answer = kMaxApiAnswer,
                                       AnswerUse use = AnswerUse::value);
AppResult<base::Json> server_request(AppState& state, std::string_view method,
                                     std::string_view path, const std::optional<base::Json>& body,
                                     std::uint64_t max_answer = kMaxApiAnswer,
                                     AnswerUse use = AnswerUse::value);
// As server_request with the body already written as JSON text, for values the server sent
// that must go back byte for byte as they came. Taken whole: such a text may be as large as
// what the server sent.
AppResult<base::Json> server_request_text(AppState& state, std::string_view method,
                                          std::string_view path, std::string body_text,
                                          std::uint64_t max_answer = kMaxApiAnswer,
                                          AnswerUse use = AnswerUse::value);

// Bounds of a streamed call: a silence of `stall` (no byte either way) ends it, and so does
// `whole` for the whole exchange.
struct StreamLimits {
  std::chrono::milliseconds stall;
  std::chrono::milliseconds whole;
};
// As server_request, for an answer too large to hold: the body of a 2xx answer goes to
// `on_body` piece by piece as it arrives. `on_body` answering false stops the transfer and
// the call succeeds (the caller knows why it stopped). A 2xx body that breaks off or runs out
// of time is offline, as is no answer; another status is that answer's error.
AppResult<void> server_stream(AppState& state, std::string_view method, std::string_view path,
                              const StreamLimits& limits,
                              const std::function<bool(std::string_view)>& on_body);

// Posts the front end's feedback record as it is; the server's answer is dropped.
AppResult<void> send_feedback(AppState& state, const base::Json& feedback);

}  // namespace zorvane::account
