#pragma once
// Which model answers a request and which client carries it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai-core/provider.hpp"
#include "native/ai/cache.hpp"
#include "native/app_base/error.hpp"
#include "native/core/settings.hpp"
#include "native/secrets/provider_keys.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::ai {

// The model choice of one request with the provider family it was made for.
struct ChosenModel {
  ai_core::ModelChoice choice;
  secrets::ProviderKind provider = secrets::ProviderKind::Anthropic;

  bool operator==(const ChosenModel&) const = default;
};

ChosenModel choose_model(const AiSettings& ai, CacheKind task,
                         const std::optional<std::string>& quality_override,
                         const std::optional<std::string>& style);

// The configurable default bases of the key-based providers.
inline constexpr std::string_view kAnthropicDefaultBase = "https://api.anthropic.com";
inline constexpr std::string_view kDeepSeekDefaultBase = "https://api.deepseek.com";
inline constexpr std::string_view kGeminiBase =
    "https://generativelanguage.googleapis.com/v1beta/openai";

// The product's own AI service while the own-key setting is off (token obtained under the
// account lock), else the chosen provider's client with the user's key.
AppResult<std::unique_ptr<ai_core::AiProvider>> build_ai_provider(
    AppState& state, const ChosenModel& chosen, const Settings& settings,
    const std::optional<std::string>& quality_override);

// What "started" names as the model: the chosen name with the own key, else the service's label.
std::string started_model_label(const ChosenModel& chosen, const Settings& settings);

}  // namespace zorvane::ai
