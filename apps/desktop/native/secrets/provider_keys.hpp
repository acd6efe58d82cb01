#pragma once
// The AI providers a key can belong to, and where each one's key is found:
// its keychain entry first, then its environment variable.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ai-core/ai_error.hpp"
#include "native/app_base/error.hpp"
#include "native/secrets/secret_store.hpp"

namespace zorvane::secrets {

enum class ProviderKind : std::uint8_t { Anthropic, DeepSeek, Gemini, OpenAiCompatible };

inline constexpr std::array kProviderKinds = {ProviderKind::Anthropic, ProviderKind::DeepSeek,
                                              ProviderKind::Gemini, ProviderKind::OpenAiCompatible};

// "anthropic", "deepseek", "gemini", "openai_compatible".
std::string_view provider_kind_text(ProviderKind kind);
// "anthropic-api-key", …, "openai-compatible-api-key".
std::string_view provider_key_entry_name(ProviderKind kind);
// ANTHROPIC_API_KEY, DEEPSEEK_API_KEY, GEMINI_API_KEY, OPENAI_API_KEY.
const char* provider_key_variable(ProviderKind kind);

// The kind whose text form is exactly `text`; AiError::Internal "unknown provider {text}"
// otherwise.
ai_core::AiResult<ProviderKind> parse_provider_kind(std::string_view text);

enum class KeySource : std::uint8_t { Keychain, Env, None };
// "keychain", "env", "none".
std::string_view key_source_text(KeySource source);

struct ProviderKey {
  KeySource source = KeySource::None;
  std::string key;  // empty with None
};

// The kind's key from its keychain entry, else from its environment variable (valid
// UTF-8, not blank), else none. Read afresh on every call; never fails.
ProviderKey provider_api_key(SecretStore& store, ProviderKind kind);

// Opens the kind's entry; a failure is Internal "credential store: {}".
AppResult<std::unique_ptr<SecretEntry>> provider_key_entry(SecretStore& store, ProviderKind kind);

// Deletes the kind's entry; one that does not exist counts as deleted.
AppResult<void> delete_provider_key(SecretStore& store, ProviderKind kind);

// Stores the key trimmed of white space; a blank key deletes the entry instead.
AppResult<void> set_provider_key(SecretStore& store, ProviderKind kind, std::string_view key);

}  // namespace zorvane::secrets
