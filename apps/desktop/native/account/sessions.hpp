#pragma once
// Guest and account sessions: the two cached access tokens under the account lock,
// token answers turned into cached tokens and keychain entries, and renewal.
//
// Every operation but parse_token_response and lock_account expects the caller to
// hold the account lock and pass its slots. The account lock is always taken before
// the database lock, never after it.
#include <chrono>
#include <optional>
#include <string>

#include "base/guarded.hpp"
#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/core/state.hpp"

namespace zorvane::account {

using AccountLock = base::Guarded<SessionTokens>::Guard;

// Waits for the account lock. The slots never hold a half-written token, so a
// holder that unwound leaves nothing to distrust.
AccountLock lock_account(AppState& state);

struct TokenResponse {
  std::string access_token;
  std::chrono::system_clock::time_point expires_at;
  std::string refresh_token;
};

inline constexpr std::string_view kNoSignInTokens = "the server didn't return sign-in tokens";

AppResult<TokenResponse> parse_token_response(const base::Json& answer);

bool is_valid(const std::optional<CachedToken>& slot);

AppResult<std::string> store_guest_tokens(AppState& state, SessionTokens& slots,
                                          const base::Json& answer);
AppResult<void> store_account_tokens(AppState& state, std::optional<CachedToken>& account_slot,
                                     const base::Json& answer);

AppResult<std::string> ensure_guest_token(AppState& state, SessionTokens& slots);
// nullopt when there is no account session.
AppResult<std::optional<std::string>> refresh_account_session(AppState& state,
                                                              SessionTokens& slots);
// The account's token, or signed_out "Please sign in again.".
AppResult<std::string> account_session(AppState& state, SessionTokens& slots);
AppResult<std::string> renew_access_token(AppState& state, SessionTokens& slots,
                                          std::string_view rejected);
AppResult<void> sign_out_locally(AppState& state, SessionTokens& slots);

// The session whose tokens serve a request: the account's when its slot is filled or
// an account refresh token is stored, else the guest's.
bool uses_account_session(AppState& state, const SessionTokens& slots);

AppError signed_out_error();
bool is_server_code(const AppError& error, std::string_view code);

// `call` with `token`, and once more with the token `renew` gives when the server answers that
// the session is over: one renewal, never a third attempt.
template <class Call, class Renew>
auto with_one_renewal(const std::string& token, const Call& call, const Renew& renew)
    -> decltype(call(token)) {
  auto result = call(token);
  if (result || !is_server_code(result.error(), "signed_out")) return result;
  auto fresh = renew(token);
  if (!fresh) return base::err(std::move(fresh).error());
  return call(*fresh);
}

}  // namespace zorvane::account
