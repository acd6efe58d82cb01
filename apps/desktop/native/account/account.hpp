#pragma once
// What the account commands do: sign-in with an e-mailed code, the account check
// with its offline fallback, sign-out and deletion. Each but start_sign_in holds the
// account lock for its whole run, network requests included.
#include <string_view>

#include "base/json_strict.hpp"
#include "native/account/account_store.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::account {

inline constexpr std::string_view kLogTarget = "zorvane_lib::account";

struct AccountStatus {
  bool signed_in = false;
  std::optional<Account> account;
  bool offline = false;
};
base::OrderedJson account_status_to_json(const AccountStatus& status);

AppResult<void> start_sign_in(AppState& state, std::string_view email);
AppResult<Account> verify_code(AppState& state, std::string_view email, std::string_view code);
AppResult<AccountStatus> check_account(AppState& state);
AppResult<void> sign_out(AppState& state);
AppResult<void> delete_account(AppState& state);

}  // namespace zorvane::account
