/*
 * Converts an AI-core error into the AppError every command reports, variant by variant, keeping
 * the text and, for provider errors, the status.
 */
#include "native/app_base/ai_error.hpp"

namespace zorvane {

AppError ai_error_to_app_error(ai_core::AiError error) {
  using V = ai_core::AiError::Variant;
  switch (error.variant()) {
    case V::Network:
      return AppError::offline(error.text());
    case V::Provider:
      return AppError::provider(error.text(), error.status());
    case V::RateLimited:
      return AppError::rate_limited();
    case V::Refusal:
      return AppError::refusal(error.text());
    case V::InvalidResponse:
      return AppError::invalid_response(error.text());
    case V::Internal:
      return AppError::internal(error.text());
    case V::Server:
      // Routed through map_server_error, so an AI service code reads like the product server's own
      // answer.
      return map_server_error(error.status(), error.code(), error.text());
  }
  return AppError::internal(error.text());
}

}  // namespace zorvane
