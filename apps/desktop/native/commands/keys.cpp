#include "native/commands/keys.hpp"

#include "native/app_base/ai_error.hpp"
#include "native/core/state.hpp"
#include "native/secrets/provider_keys.hpp"

namespace zorvane::commands {

namespace {

using secrets::ProviderKind;

base::Result<ProviderKind, Failure> provider_kind(std::string_view text) {
  auto kind = secrets::parse_provider_kind(text);
  if (!kind) return base::err(Failure(ai_error_to_app_error(std::move(kind).error())));
  return *kind;
}

CommandResult null_answer(AppResult<void> r) {
  if (!r) return base::err(Failure(std::move(r).error()));
  return Answer(base::OrderedJson(nullptr));
}

}  // namespace

CommandResult set_api_key(CommandContext& ctx) {
  auto provider = arg_string(ctx.call, "provider");
  if (!provider) return base::err(std::move(provider).error());
  auto key = arg_string(ctx.call, "key");
  if (!key) return base::err(std::move(key).error());
  auto kind = provider_kind(*provider);
  if (!kind) return base::err(std::move(kind).error());

  return null_answer(secrets::set_provider_key(*ctx.state.secrets, *kind, *key));
}

CommandResult clear_api_key(CommandContext& ctx) {
  auto provider = arg_string(ctx.call, "provider");
  if (!provider) return base::err(std::move(provider).error());
  auto kind = provider_kind(*provider);
  if (!kind) return base::err(std::move(kind).error());
  return null_answer(secrets::delete_provider_key(*ctx.state.secrets, *kind));
}

CommandResult api_key_status(CommandContext& ctx) {
  base::OrderedJson status = base::OrderedJson::object();
  const std::pair<const char*, ProviderKind> reported[] = {
      {"anthropic", ProviderKind::Anthropic},
      {"deepseek", ProviderKind::DeepSeek},
      {"openaiCompatible", ProviderKind::OpenAiCompatible},
  };
  for (const auto& [key, kind] : reported) {
    status[key] =
        secrets::key_source_text(secrets::provider_api_key(*ctx.state.secrets, kind).source);
  }
  return Answer(std::move(status));
}

}  // namespace zorvane::commands
