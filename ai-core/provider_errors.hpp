#pragma once
// What the two key-based clients share: transport failures and provider error answers
// as AiError.
#include <cstdint>
#include <string_view>

#include "ai-core/ai_error.hpp"
#include "base/http.hpp"

namespace zorvane::ai_core {

// No connection, a time-out or a failure before the answer's head: Network. A request
// that could not be built, a body past its cap, or a failure while reading the body
// (`during_body`): Provider with status 0. The text is the HTTP client's.
AiError request_error_to_ai_error(const base::http::Error& error, bool during_body = false);

// A streamed answer whose body ended before the provider's end of answer: Network, so
// the reader may try again and nothing half-done is kept.
AiError stream_closed_early();

// A 2xx body that is not JSON: Provider with status 0 and the parser's words.
AiError body_decoding_error(std::string_view body);

// 429/529: RateLimited. 401/403, and 400 with the invalid-key marks: Provider 401/403
// "The API key was rejected: <message>". Others: Provider with the provider's
// "/error/message" (or "/0/error/message"), else "HTTP <status>".
AiError extract_provider_error(std::uint16_t status, std::string_view body);

// False for a value HTTP cannot carry (control characters other than tab): libcurl
// would send it as given.
bool is_valid_header_value(std::string_view value);

// Drops one leading "models/".
std::string_view strip_models_prefix(std::string_view model);

}  // namespace zorvane::ai_core
