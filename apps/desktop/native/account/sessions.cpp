#include "native/account/sessions.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "base/files.hpp"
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
using namespace std::chrono_literals;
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

// How many refresh tokens one renewal tries when each was refused because another process
// stored a newer one meanwhile.
constexpr int kRefreshAttempts = 3;

// The longest wait for a turn: a little over the longest turn a holder that runs can keep,
// kRefreshAttempts refreshes and then a guest sign-in, each an account call that ends within
// kApiRequestTimeout; the margin covers the keychain reads and writes between them. A holder
// past it is stopped (Ctrl-Z, a debugger), and once it goes on, the token it sent may already
// be used: renewing with it would sign the device out.
constexpr std::chrono::milliseconds kTurnWait = (kRefreshAttempts + 1) * kApiRequestTimeout + 10s;
constexpr std::chrono::milliseconds kTurnPoll{20};
// The wait of a renewal when another renewal of this process waited in vain less than a whole
// wait ago and no turn was taken since: the holder is most likely the same stopped one, and
// each renewal queued behind the first (on the account lock) would otherwise wait in full.
// Long enough for a running holder's single request on a good network.
constexpr std::chrono::milliseconds kTurnGrace = 2s;

constexpr std::string_view kRenewedElsewhere = "the session was being renewed elsewhere";

// Other processes of this device (the window, a command run beside it) renew from the same
// stored refresh tokens, and the server takes each token once. They take turns through a lock
// on a file in the data folder, held from reading the stored token to storing its successor.
// Where the file cannot be locked at all they go on without turns, and the log says so once.
class RenewalTurn {
 public:
  explicit RenewalTurn(AppState& state) : fd_(open_lock_file(state)) {
    if (fd_.get() < 0) {
      go_on_alone(state, errno);
      return;
    }
    using Steady = std::chrono::steady_clock;
    auto& missed_at = state.session_turns.missed_at;
    const auto start = Steady::now();
    const auto wait = state.session_turns.wait.value_or(kTurnWait);
    const auto last_miss = missed_at.load();
    const bool missed_lately = last_miss != SessionTurns::kNoMiss &&
                               start - Steady::time_point(Steady::duration(last_miss)) < wait;
    const auto deadline = start + (missed_lately ? std::min(wait, kTurnGrace) : wait);
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        go_on_alone(state, errno);
        fd_.reset();
        return;
      }
      const auto now = Steady::now();
      if (now >= deadline) {
        missed_ = true;
        missed_at = now.time_since_epoch().count();
        return;
      }
      std::this_thread::sleep_for(kTurnPoll);
    }
    missed_at = SessionTurns::kNoMiss;
  }

  // Offline when the wait ended without the turn: renewing anyway could send the token the
  // holder is sending.
  AppResult<void> taken() const {
    if (missed_) return base::err(AppError::offline(std::string(kRenewedElsewhere)));
    return {};
  }

 private:
  static std::filesystem::path lock_path(const AppState& state) {
    // The library folder lives in the data folder.
    return state.library_dir.parent_path() / "session.lock";
  }

  static int open_lock_file(const AppState& state) {
    if (state.library_dir.empty()) {
      errno = ENOENT;
      return -1;
    }
    return ::open(lock_path(state).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  base::files::kPrivateFileMode);
  }

  static void go_on_alone(AppState& state, int error) {
    if (state.session_turns.unavailable_told.exchange(true)) return;
    ZV_WARN(kLogTarget, "session renewals cannot take turns with the device's other processes",
            {base::log::path("file", lock_path(state)),
             base::log::plain("error", std::generic_category().message(error))});
  }

  base::files::Fd fd_;  // closing it ends the turn
  bool missed_ = false;
};

// POST /v1/auth/refresh with the refresh token `stored` reads; none when there is none.
// A refusal stands only while the stored token is still the one sent: one another process
// stored meanwhile is tried instead.
AppResult<std::optional<base::Json>> refresh_stored(
    AppState& state, const std::function<std::optional<std::string>()>& stored) {
  auto refresh = stored();
  for (int attempt = 1; refresh; ++attempt) {
    auto answer = api_request(state, "POST", "/v1/auth/refresh", refresh_body(*refresh), {});
    if (answer) return std::optional<base::Json>(std::move(*answer));
    if (!is_server_code(answer.error(), "signed_out")) return base::err(std::move(answer).error());
    auto now = stored();
    if (!now || *now == *refresh) return base::err(std::move(answer).error());
    if (attempt == kRefreshAttempts) {
      // Still moving: the session lives on elsewhere, so this is no reason to sign out.
      return base::err(AppError::offline(std::string(kRenewedElsewhere)));
    }
    refresh = std::move(now);
  }
  return std::optional<base::Json>();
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

  const RenewalTurn turn(state);
  ZV_CHECK(turn.taken());
  auto refreshed = refresh_stored(state, [&] {
    return secrets::read_secret(*state.secrets, secrets::kGuestRefreshTokenEntry);
  });
  if (refreshed && *refreshed) return store_guest_tokens(state, slots, **refreshed);
  if (!refreshed) {
    if (!is_server_code(refreshed.error(), "signed_out")) {
      return base::err(std::move(refreshed).error());
    }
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
  // No account session to renew: no turn to wait for (another process may hold it long).
  if (!secrets::read_account_refresh_token(*state.secrets)) {
    slots.account.reset();
    return std::optional<std::string>();
  }
  const RenewalTurn turn(state);
  ZV_CHECK(turn.taken());
  auto answer =
      refresh_stored(state, [&] { return secrets::read_account_refresh_token(*state.secrets); });
  if (answer && !*answer) {
    slots.account.reset();
    return std::optional<std::string>();
  }
  if (answer) {
    ZV_CHECK(store_account_tokens(state, slots.account, **answer));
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
