/*
 * Maps each provider kind to its text form, keychain entry and environment variable through one
 * table. It finds a kind's key by trying the keychain entry first and then the variable. Writes
 * trim the key and turn a blank key into a delete, while reads return keys untrimmed.
 */
#include "native/secrets/provider_keys.hpp"

#include <cstdlib>

#include "base/log.hpp"
#include "base/text.hpp"
#include "native/secrets/keychain.hpp"

namespace zorvane::secrets {

namespace {

struct KindNames {
  std::string_view text;
  std::string_view entry;
  const char* variable;
};

// Rows follow the ProviderKind order, because names() indexes this array by the enum value.
constexpr std::array<KindNames, 4> kNames = {{
    {"anthropic", "anthropic-api-key", "ANTHROPIC_API_KEY"},
    {"deepseek", "deepseek-api-key", "DEEPSEEK_API_KEY"},
    {"gemini", "gemini-api-key", "GEMINI_API_KEY"},
    {"openai_compatible", "openai-compatible-api-key", "OPENAI_API_KEY"},
}};

// at() throws std::out_of_range for a value past the fourth kind.
const KindNames& names(ProviderKind kind) { return kNames.at(static_cast<std::size_t>(kind)); }

ProviderKey from_environment(ProviderKind kind) {
  const char* value = std::getenv(names(kind).variable);
  if (!value) return {};
  std::string_view text(value);
  // A variable that is set but invalid or blank counts as unset; a usable value keeps its spaces.
  if (!base::text::is_valid_utf8(text) || is_blank(text)) return {};
  return {KeySource::Env, std::string(text)};
}

}  // namespace

std::string_view provider_kind_text(ProviderKind kind) { return names(kind).text; }
std::string_view provider_key_entry_name(ProviderKind kind) { return names(kind).entry; }
const char* provider_key_variable(ProviderKind kind) { return names(kind).variable; }

ai_core::AiResult<ProviderKind> parse_provider_kind(std::string_view text) {
  for (ProviderKind kind : kProviderKinds) {
    // Exact, case-sensitive comparison: "Anthropic" or "gemini " do not match.
    if (names(kind).text == text) return kind;
  }
  return base::err(ai_core::AiError::internal("unknown provider " + std::string(text)));
}

std::string_view key_source_text(KeySource source) {
  switch (source) {
    case KeySource::Keychain:
      return "keychain";
    case KeySource::Env:
      return "env";
    case KeySource::None:
      break;
  }
  return "none";
}

ProviderKey provider_api_key(SecretStore& store, ProviderKind kind) {
  const std::string_view entry_name = provider_key_entry_name(kind);
  // An entry that cannot be opened is passed over without a warning.
  if (auto entry = store.open(entry_name)) {
    auto value = (*entry)->get();
    if (value && !is_blank(*value)) return {KeySource::Keychain, std::move(*value)};
    // A blank value or a missing entry falls back to the environment silently; only a real read
    // error warns, naming the entry but not the value.
    if (!value && value.error().kind != StoreError::Kind::NoEntry) {
      ZV_WARN(
          kLogTarget, "credential store read failed",
          {base::log::text("provider", entry_name), base::log::plain("error", value.error().text)});
    }
  }
  return from_environment(kind);
}

AppResult<std::unique_ptr<SecretEntry>> provider_key_entry(SecretStore& store, ProviderKind kind) {
  auto entry = store.open(provider_key_entry_name(kind));
  if (!entry) return base::err(credential_store_error(entry.error()));
  return std::move(*entry);
}

AppResult<void> delete_provider_key(SecretStore& store, ProviderKind kind) {
  return delete_secret(store, provider_key_entry_name(kind));
}

AppResult<void> set_provider_key(SecretStore& store, ProviderKind kind, std::string_view key) {
  const std::string_view trimmed = base::text::trim(key);
  // For example "  sk-1\n" is stored as "sk-1", and "  " deletes the entry.
  if (trimmed.empty()) return delete_provider_key(store, kind);
  auto entry = ZV_TRY(provider_key_entry(store, kind));
  if (auto stored = entry->set(trimmed); !stored) {
    return base::err(credential_store_error(stored.error().text));
  }
  return {};
}

}  // namespace zorvane::secrets
