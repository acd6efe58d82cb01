/*
 * Wraps one named secret-store entry with the app's rules. An open or read failure becomes an
 * Internal "credential store: ..." error, or, for the logging readers, none plus an optional
 * warning. A missing entry reads as none and deletes as success, and a blank value reads as none.
 * Values come back exactly as stored, never trimmed.
 */
#include "native/secrets/keychain.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace zorvane::secrets {

bool is_blank(std::string_view value) { return base::text::trim(value).empty(); }

AppError credential_store_error(std::string_view text) {
  return AppError::internal(fmt::format("credential store: {}", text));
}

AppResult<std::optional<std::string>> read_secret_or_error(SecretStore& store,
                                                           std::string_view name) {
  auto entry = store.open(name);
  if (!entry) return base::err(credential_store_error(entry.error()));
  auto value = (*entry)->get();
  if (!value) {
    // A missing entry is the one read error that is not reported as an error.
    if (value.error().kind == StoreError::Kind::NoEntry) return std::optional<std::string>();
    return base::err(credential_store_error(value.error().text));
  }
  if (is_blank(*value)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*value));
}

namespace {

// Shared by the two logging readers; name_the_entry decides whether the warning carries the entry
// name as account. The stored value is never logged.
std::optional<std::string> read_logging(SecretStore& store, std::string_view name,
                                        std::string_view message, bool name_the_entry) {
  auto entry = store.open(name);
  // An open failure ends the read quietly, without a warning.
  if (!entry) return std::nullopt;
  auto value = (*entry)->get();
  if (!value) {
    // NoEntry is expected, so only other read errors warn.
    if (value.error().kind != StoreError::Kind::NoEntry) {
      if (name_the_entry) {
        ZV_WARN(kLogTarget, message,
                {base::log::plain("error", value.error().text), base::log::text("account", name)});
      } else {
        ZV_WARN(kLogTarget, message, {base::log::plain("error", value.error().text)});
      }
    }
    return std::nullopt;
  }
  if (is_blank(*value)) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<std::string> read_secret(SecretStore& store, std::string_view name) {
  return read_logging(store, name, "credential store read failed", true);
}

std::optional<std::string> read_account_refresh_token(SecretStore& store) {
  return read_logging(store, kAccountRefreshTokenEntry, "credential store read failed (session)",
                      false);
}

AppResult<void> delete_guest_refresh_token(SecretStore& store) {
  return delete_secret(store, kGuestRefreshTokenEntry);
}

AppResult<void> write_secret(SecretStore& store, std::string_view name, std::string_view value) {
  auto entry = store.open(name);
  if (!entry) return base::err(credential_store_error(entry.error()));
  if (auto stored = (*entry)->set(value); !stored) {
    return base::err(credential_store_error(stored.error().text));
  }
  return {};
}

AppResult<void> delete_secret(SecretStore& store, std::string_view name) {
  auto entry = store.open(name);
  if (!entry) return base::err(credential_store_error(entry.error()));
  auto removed = (*entry)->remove();
  // A NoEntry from remove means the entry is already gone, so it passes as success.
  if (!removed && removed.error().kind != StoreError::Kind::NoEntry) {
    return base::err(credential_store_error(removed.error().text));
  }
  return {};
}

}  // namespace zorvane::secrets
