/*
 * Carries out the account commands: each sends its request to the server and then updates the
 * local session, the stored tokens and the last known account. The `slots` guard taken from
 * lock_account stays alive until each command returns, so the network requests and the token
 * updates run under one lock. check_account reads the server's error code to choose between
 * signing out, passing the error on, or showing the stored account marked offline.
 */
#include "native/account/account.hpp"

#include "base/json_values.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "native/account/api.hpp"
#include "native/account/sessions.hpp"
#include "native/core/state.hpp"
#include "native/secrets/keychain.hpp"

namespace zorvane::account {

namespace {

std::string trimmed(std::string_view text) { return std::string(base::text::trim(text)); }

// One account call with the token, renewed once under the lock the command holds.
AppResult<base::Json> with_renewal(AppState& state, SessionTokens& slots, std::string_view method,
                                   std::string_view path, const std::string& token, AnswerUse use) {
  // The renewal callback gets the refused token, so renew_access_token can tell which session's
  // token was turned down.
  return with_one_renewal(
      token,
      [&](const std::string& bearer) {
        return api_request(state, method, path, std::nullopt, bearer, use);
      },
      [&](const std::string& refused) { return renew_access_token(state, slots, refused); });
}

}  // namespace

// A missing account is written as JSON null, so "account" is always present in the status.
base::OrderedJson account_status_to_json(const AccountStatus& status) {
  base::OrderedJson out = base::OrderedJson::object();
  out["signedIn"] = status.signed_in;
  out["account"] = status.account ? account_to_json(*status.account) : base::OrderedJson(nullptr);
  out["offline"] = status.offline;
  return out;
}

AppResult<void> start_sign_in(AppState& state, std::string_view email) {
  const base::Json body{{"email", trimmed(email)}};
  // The answer's content is not used.
  auto sent = api_request(state, "POST", "/v1/auth/start", body, std::nullopt, AnswerUse::status);
  if (!sent) return base::err(std::move(sent).error());
  return {};
}

AppResult<Account> verify_code(AppState& state, std::string_view email, std::string_view code) {
  auto slots = lock_account(state);
  auto guest_refresh = secrets::read_secret(*state.secrets, secrets::kGuestRefreshTokenEntry);
  const base::Json body{
      {"code", trimmed(code)},
      {"device_name", kDeviceName},
      {"email", trimmed(email)},
      {"guest_refresh_token", guest_refresh ? base::Json(*guest_refresh) : base::Json(nullptr)},
      {"platform", kPlatform}};
  // A refused code returns here before anything changes, so the guest session and its stored token
  // stay.
  auto answer = ZV_TRY(api_request(state, "POST", "/v1/auth/verify", body, std::nullopt));
  ZV_CHECK(store_account_tokens(state, slots->account, answer));

  // The guest slot is emptied only after the account tokens are stored.
  slots->guest.reset();
  if (guest_refresh) {
    // Failing to delete the stored guest token only logs a warning; the sign-in still succeeds.
    if (auto deleted = secrets::delete_guest_refresh_token(*state.secrets); !deleted) {
      ZV_WARN(kLogTarget, "couldn't forget the guest sign-in",
              {base::log::plain("error", app_error_message(deleted.error()))});
    }
  }
  // A missing "user" member is read as null, so read_account returns its invalid_response error.
  auto account = ZV_TRY(read_account(base::json_member_or_null(answer, "user")));
  ZV_CHECK(store_account(state, account));
  return account;
}

AppResult<AccountStatus> check_account(AppState& state) {
  auto slots = lock_account(state);
  auto token = refresh_account_session(state, *slots);
  // The session lookup succeeded but found no session: the result is signed out and nothing is
  // sent.
  if (token && !*token) return AccountStatus{};

  // Folds a failed session lookup and a failed request into one error, so both reach the same
  // checks below. For example, an offline refresh ends in the offline fallback.
  auto outcome = [&]() -> AppResult<base::Json> {
    if (!token) return base::err(std::move(token).error());
    return with_renewal(state, *slots, "GET", "/v1/me", **token, AnswerUse::value);
  }();

  if (outcome) {
    // An unreadable account returns here before store_account runs, so the stored row keeps its
    // old value.
    auto account = ZV_TRY(read_account(*outcome));
    ZV_CHECK(store_account(state, account));
    return AccountStatus{true, std::move(account), false};
  }
  AppError error = std::move(outcome).error();
  // The server still says signed_out after the one renewal: the device signs out locally and
  // reports signed out without an error.
  if (is_server_code(error, "signed_out")) {
    ZV_CHECK(sign_out_locally(state, *slots));
    return AccountStatus{};
  }
  if (is_server_code(error, "account_suspended")) {
    ZV_CHECK(sign_out_locally(state, *slots));
    return base::err(std::move(error));
  }
  // With no account refresh token stored there is no session to fall back on, so the error is
  // returned.
  if (!secrets::read_account_refresh_token(*state.secrets)) return base::err(std::move(error));
  ZV_WARN(kLogTarget, "account check failed; using the last known account",
          {base::log::plain("kind", app_error_kind(error))});
  // load_stored_account may give nullopt, which yields signedIn true with a null account.
  return AccountStatus{true, load_stored_account(state), true};
}

AppResult<void> sign_out(AppState& state) {
  auto slots = lock_account(state);
  auto token = refresh_account_session(state, *slots);
  // The logout request is sent only when a token was obtained, and its failure only logs a
  // warning. The local sign-out below runs in every case.
  if (token && *token) {
    auto answer =
        api_request(state, "POST", "/v1/auth/logout", std::nullopt, **token, AnswerUse::status);
    if (!answer) {
      ZV_WARN(kLogTarget, "server sign-out failed; signing out locally",
              {base::log::plain("kind", app_error_kind(answer.error()))});
    }
  }
  return sign_out_locally(state, *slots);
}

AppResult<void> delete_account(AppState& state) {
  auto slots = lock_account(state);
  // With no session, this returns before any request is sent.
  auto token = ZV_TRY(account_session(state, *slots));
  auto deleted = with_renewal(state, *slots, "DELETE", "/v1/account", token, AnswerUse::status);
  if (!deleted) return base::err(std::move(deleted).error());
  // Local data is cleared only after the server confirmed the deletion.
  return sign_out_locally(state, *slots);
}

}  // namespace zorvane::account
