/*
 * Builds AiError values through one named factory per variant and turns any of them into a
 * one-line diagnostic string. Each factory fills only the fields its variant carries, leaving code
 * empty and status zero otherwise, and describe prints just those fields.
 */
#include "ai-core/ai_error.hpp"

#include <fmt/format.h>

namespace zorvane::ai_core {

AiError AiError::network(std::string transport_failure) {
  return AiError(Variant::Network, std::move(transport_failure));
}
AiError AiError::provider(std::string text, std::uint16_t status) {
  // The message goes into text and the HTTP status into status. The code field stays empty, and
  // describe leaves it out for this variant.
  return AiError(Variant::Provider, std::move(text), {}, status);
}
AiError AiError::rate_limited() { return AiError(Variant::RateLimited, {}); }
AiError AiError::refusal(std::string detail) {
  return AiError(Variant::Refusal, std::move(detail));
}
AiError AiError::invalid_response(std::string text) {
  return AiError(Variant::InvalidResponse, std::move(text));
}
AiError AiError::internal(std::string text) { return AiError(Variant::Internal, std::move(text)); }
// The arguments come code first, but the constructor takes text before code, so message becomes
// text() and code becomes code().
AiError AiError::server(std::string code, std::string message, std::uint16_t status) {
  return AiError(Variant::Server, std::move(message), std::move(code), status);
}

std::string describe(const AiError& e) {
  switch (e.variant()) {
    case AiError::Variant::Network:
      // The {:?} spec writes the string quoted and escaped, so an empty transport failure shows as
      // Network("").
      return fmt::format("Network({:?})", e.text());
    case AiError::Variant::Provider:
      return fmt::format("Provider({}, {:?})", e.status(), e.text());
    case AiError::Variant::RateLimited:
      return "RateLimited";
    case AiError::Variant::Refusal:
      return fmt::format("Refusal({:?})", e.text());
    case AiError::Variant::InvalidResponse:
      return fmt::format("InvalidResponse({:?})", e.text());
    case AiError::Variant::Internal:
      return fmt::format("Internal({:?})", e.text());
    case AiError::Variant::Server:
      return fmt::format("Server({:?}, {:?}, {})", e.code(), e.text(), e.status());
  }
  // Every case above returns, so this is reached only for a variant value outside the listed
  // enumerators.
  return "?";
}

}  // namespace zorvane::ai_core
