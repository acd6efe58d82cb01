#pragma once
// The provider API key commands.
#include "native/commands/command.hpp"

namespace zorvane::commands {

// {provider, key}: stores the trimmed key in the provider's keychain entry, or
// deletes the entry when the key is blank. Answers null.
CommandResult set_api_key(CommandContext& ctx);
// {provider}: deletes the provider's keychain entry. Answers null.
CommandResult clear_api_key(CommandContext& ctx);
// {anthropic, deepseek, openaiCompatible}: where each key is found, never the key.
CommandResult api_key_status(CommandContext& ctx);

}  // namespace zorvane::commands
