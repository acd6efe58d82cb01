#include "native/secrets/keychain.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace zorvane::secrets {

bool is_blank(std::string_view value) { return base::text::trim(value).empty(); }

AppError credential_store_error(std::string_view text) {
  return AppError::internal(fmt::format("credential store: {}", text));
}

std::optional<std::string> read_secret(SecretStore& store, std::string_view name) {
  auto entry = store.open(name);
  if (!entry) return std::nullopt;
  auto value = (*entry)->get();
  if (!value) {
    if (value.error().kind != StoreError::Kind::NoEntry) {
      ZV_WARN(kLogTarget, "credential store read failed",
              {base::log::plain("error", value.error().text), base::log::text("account", name)});
    }
    return std::nullopt;
  }
  if (is_blank(*value)) return std::nullopt;
  return std::move(*value);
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
  if (!removed && removed.error().kind != StoreError::Kind::NoEntry) {
    return base::err(credential_store_error(removed.error().text));
  }
  return {};
}

}  // namespace zorvane::secrets
