#pragma once
// Where the product AI service client gets a fresh access token after a 401, without
// knowing the account code.
#include <memory>
#include <string>
#include <string_view>

#include "ai-core/ai_error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::ai {

class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  // Blocks until the renewal has ended; run on the command's worker like the request.
  virtual ai_core::AiResult<std::string> replace_rejected_token(std::string_view rejected) = 0;
};

// The application state's source: renews under the account lock through the account
// sessions. The state outlives every client built from it.
std::shared_ptr<AccessTokenSource> app_token_source(AppState& state);

}  // namespace zorvane::ai
