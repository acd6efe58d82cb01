#pragma once
// The signed-in account, its voice limits, and the last known account kept in the
// settings table under "account" so the account can be shown while offline.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::account {

struct VoiceAccess {
  bool available = false;
  std::uint32_t max_recording_seconds = 30;
  bool live = false;
  std::uint32_t live_max_minutes = 10;
  bool operator==(const VoiceAccess&) const = default;
};

struct Account {
  std::string id;
  std::string email;
  std::string plan;
  std::optional<std::string> plan_name;
  VoiceAccess voice;
  bool operator==(const Account&) const = default;
};

inline constexpr std::string_view kIncompleteAccount =
    "the server's account details were incomplete";

// The server's account object; a bad "voice" gives the default limits.
AppResult<Account> read_account(const base::Json& value);
base::OrderedJson account_to_json(const Account& account);
std::string write_account_json(const Account& account);
// The stored row's text; nullopt when it is not a usable account.
std::optional<Account> read_stored_account(std::string_view text);

AppResult<void> store_account(AppState& state, const Account& account);
// The last known account; nullopt when there is no usable row or the database fails.
std::optional<Account> load_stored_account(AppState& state);
AppResult<void> forget_stored_account(AppState& state);

}  // namespace zorvane::account
