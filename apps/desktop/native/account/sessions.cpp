#include "native/account/sessions.hpp"

#include "base/ids.hpp"
#include "base/json_values.hpp"
#include "base/log.hpp"
#include "native/account/account.hpp"
#include "native/account/account_store.hpp"
#include "native/account/api.hpp"
#include "native/secrets/keychain.hpp"

namespace zorvane::account {

namespace {

using Clock = std::chrono::system_clock;
constexpr std::chrono::seconds kDefaultLifetime{840};

base::Json refresh_body(const std::string& refresh_token) {
  return base::Json{{"refresh_token", refresh_token}};
}

std::chrono::seconds lifetime_of(const base::Json& answer) {
  auto count = base::json_count(base::json_member(answer, "expires_in"));
  if (!count) return kDefaultLifetime;
  std::uint64_t n = *count;
  // Capped so the clock arithmetic cannot overflow; a century is as good as forever.
  constexpr std::uint64_t kCap = 100ull * 365 * 24 * 3600;
  if (n > kCap) n = kCap;
  return std::chrono::seconds(n < 60 ? 0 : static_cast<std::int64_t>(n - 60));
}

CachedToken cached(const TokenResponse& tokens) {
  return CachedToken{tokens.access_token, tokens.expires_at};
}

}  // namespace

AccountLock lock_account(AppState& state) { return state.session_tokens.lock_ignoring_poison(); }

AppError signed_out_error() {
  return AppError::server("signed_out", std::string(kSignedOutMessage));
}

bool is_server_code(const AppError& error, std::string_view code) {
  return error.variant() == AppError::Variant::Server && error.code() == code;
}

AppResult<TokenResponse> parse_token_response(const base::Json& answer) {
  auto access = base::json_string_member(answer, "access_token");
  auto refresh = base::json_string_member(answer, "refresh_token");
  if (!access || !refresh) {
    return base::err(AppError::invalid_response(std::string(kNoSignInTokens)));
  }
  return TokenResponse{std::move(*access), Clock::now() + lifetime_of(answer), std::move(*refresh)};
}

bool is_valid(const std::optional<CachedToken>& slot) {
  return slot && Clock::now() < slot->expires_at;
}

AppResult<std::string> store_guest_tokens(AppState& state, SessionTokens& slots,
                                          const base::Json& answer) {
  auto tokens = ZV_TRY(parse_token_response(answer));
  ZV_CHECK(secrets::write_secret(*state.secrets, secrets::kGuestRefreshTokenEntry,
                                 tokens.refresh_token));
  slots.guest = cached(tokens);
  return tokens.access_token;
}

AppResult<void> store_account_tokens(AppState& state, std::optional<CachedToken>& account_slot,
                                     const base::Json& answer) {
  auto tokens = ZV_TRY(parse_token_response(answer));
  ZV_CHECK(secrets::write_secret(*state.secrets, secrets::kAccountRefreshTokenEntry,
                                 tokens.refresh_token));
  account_slot = cached(tokens);
  return {};
}

AppResult<std::string> ensure_guest_token(AppState& state, SessionTokens& slots) {
  if (is_valid(slots.guest)) return slots.guest->token;

  if (auto refresh = secrets::read_secret(*state.secrets, secrets::kGuestRefreshTokenEntry)) {
    auto answer = api_request(state, "POST", "/v1/auth/refresh", refresh_body(*refresh), {});
    if (answer) return store_guest_tokens(state, slots, *answer);
    if (!is_server_code(answer.error(), "signed_out")) return base::err(std::move(answer).error());
    ZV_CHECK(secrets::delete_guest_refresh_token(*state.secrets));
  }

  // A keychain that cannot be read must not cost the installation its id.
  auto stored = ZV_TRY(secrets::read_secret_or_error(*state.secrets, secrets::kInstallIdEntry));
  std::string install_id;
  if (stored) {
    install_id = std::move(*stored);
  } else {
    install_id = base::uuid_v4();
    ZV_CHECK(secrets::write_secret(*state.secrets, secrets::kInstallIdEntry, install_id));
  }
  const base::Json body{
      {"device_name", kDeviceName}, {"install_id", install_id}, {"platform", kPlatform}};
  auto answer = ZV_TRY(api_request(state, "POST", "/v1/auth/guest", body, {}));
  return store_guest_tokens(state, slots, answer);
}

AppResult<std::optional<std::string>> refresh_account_session(AppState& state,
                                                              SessionTokens& slots) {
  if (is_valid(slots.account)) return std::optional<std::string>(slots.account->token);
  auto refresh = secrets::read_account_refresh_token(*state.secrets);
  if (!refresh) {
    slots.account.reset();
    return std::optional<std::string>();
  }
  auto answer = api_request(state, "POST", "/v1/auth/refresh", refresh_body(*refresh), {});
  if (answer) {
    ZV_CHECK(store_account_tokens(state, slots.account, *answer));
    return std::optional<std::string>(slots.account->token);
  }
  if (is_server_code(answer.error(), "signed_out")) {
    // Said once: the refresh token goes with the session, so no later call renews again.
    // Without it a device found signed out has no line that says why. Only once the
    // sign-out here is done: one that failed leaves the device signed in.
    ZV_CHECK(sign_out_locally(state, slots));
    ZV_WARN(kLogTarget, "session renewal refused; signed out on this device");
    return std::optional<std::string>();
  }
  return base::err(std::move(answer).error());
}

AppResult<std::string> account_session(AppState& state, SessionTokens& slots) {
  auto token = ZV_TRY(refresh_account_session(state, slots));
  if (!token) return base::err(signed_out_error());
  return std::move(*token);
}

bool uses_account_session(AppState& state, const SessionTokens& slots) {
  return slots.account.has_value() ||
         secrets::read_account_refresh_token(*state.secrets).has_value();
}

AppResult<std::string> renew_access_token(AppState& state, SessionTokens& slots,
                                          std::string_view rejected) {
  if (slots.account && slots.account->token == rejected) {
    slots.account.reset();
    return account_session(state, slots);
  }
  if (slots.guest && slots.guest->token == rejected) {
    slots.guest.reset();
    return ensure_guest_token(state, slots);
  }
  // Already replaced by a concurrent renewal: the current token of the session in use.
  if (uses_account_session(state, slots)) return account_session(state, slots);
  return ensure_guest_token(state, slots);
}

AppResult<void> sign_out_locally(AppState& state, SessionTokens& slots) {
  slots.account.reset();
  ZV_CHECK(forget_stored_account(state));
  return secrets::delete_secret(*state.secrets, secrets::kAccountRefreshTokenEntry);
}

}  // namespace zorvane::account
