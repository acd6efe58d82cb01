#pragma once
// Reading, writing and deleting one named keychain entry, with the app's rules
// for a missing entry and for failures. Every call blocks the calling thread.
#include <optional>
#include <string>
#include <string_view>

#include "native/app_base/error.hpp"
#include "native/secrets/secret_store.hpp"

namespace zorvane::secrets {

inline constexpr std::string_view kLogTarget = "zorvane_lib::secrets";

// Empty, or only Unicode white space: such a value counts as absent.
bool is_blank(std::string_view value);

// Internal "credential store: {text}".
AppError credential_store_error(std::string_view text);

// The entry's value; none when the entry cannot be opened, does not exist or is
// blank, and when reading fails (then a warning naming the entry). Never fails.
std::optional<std::string> read_secret(SecretStore& store, std::string_view name);

// Stores `value` in the entry, replacing any earlier one.
AppResult<void> write_secret(SecretStore& store, std::string_view name, std::string_view value);

// Deletes the entry; one that does not exist counts as deleted.
AppResult<void> delete_secret(SecretStore& store, std::string_view name);

// Like read_secret, but a store that cannot be opened or read is an error
// (Internal "credential store: {}") rather than a missing entry; logs nothing.
AppResult<std::optional<std::string>> read_secret_or_error(SecretStore& store,
                                                           std::string_view name);

// The session entries of the account code.
inline constexpr std::string_view kInstallIdEntry = "install-id";
inline constexpr std::string_view kGuestRefreshTokenEntry = "guest-refresh-token";
inline constexpr std::string_view kAccountRefreshTokenEntry = "account-refresh-token";

AppResult<void> delete_guest_refresh_token(SecretStore& store);
// Reads "account-refresh-token" like read_secret, with its own warning text.
std::optional<std::string> read_account_refresh_token(SecretStore& store);

}  // namespace zorvane::secrets
