/*
 * Checks ai_error_to_app_error in two ways. First, each AI-core variant must map to the expected
 * AppError with its text kept. Second, the resulting JSON record of kind, message and retry flag
 * must be exactly what a command prints.
 */
#include "native/app_base/ai_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane {
namespace {

using ai_core::AiError;

TEST(AiErrorToAppError, VariantToVariantTextsKept) {
  struct Case {
    AiError from;
    AppError to;
  };
  // Each case pairs a source error with the AppError it must equal. The "mystery" code at 502
  // matches no known server code and becomes provider with status 502.
  for (const Case& c : std::vector<Case>{
           {AiError::network("Could not connect to server"),
            AppError::offline("Could not connect to server")},
           {AiError::provider("The API key was rejected: nope", 401),
            AppError::provider("The API key was rejected: nope", 401)},
           {AiError::rate_limited(), AppError::rate_limited()},
           {AiError::refusal(" (category: cyber)"), AppError::refusal(" (category: cyber)")},
           {AiError::invalid_response("empty response"),
            AppError::invalid_response("empty response")},
           {AiError::internal("unknown provider foo"), AppError::internal("unknown provider foo")},
           {AiError::server("quota_exceeded", "Out of credits", 402),
            map_server_error(402, "quota_exceeded", "Out of credits")},
           {AiError::server("mystery", "Something", 502), AppError::provider("Something", 502)},
       }) {
    // describe names the failing source case in the assertion output.
    EXPECT_EQ(ai_error_to_app_error(c.from), c.to) << ai_core::describe(c.from);
  }
}

TEST(AiErrorToAppError, RecordsAsTheCommandsReportThem) {
  struct Case {
    AiError from;
    const char* record;
  };
  // A server refusal trades its own text for the fixed refusal message, and offline hides the
  // transport detail. Provider 503 retries and 401 does not, by the status rule.
  for (
      const Case& c : std::vector<Case>{
          {AiError::server("rate_limited", "Slow down", 429),
           R"({"kind":"rate_limited","message":"Slow down","retryable":true})"},
          {AiError::server("refusal", "The service's own words", 422),
           R"({"kind":"refusal","message":"The model declined this request.","retryable":false})"},
          {AiError::network("Failed to connect to 127.0.0.1 port 9"),
           R"({"kind":"offline","message":"Can't reach the AI service. Reading continues; cached translations still work.","retryable":true})"},
          {AiError::provider("The API key was rejected: bad", 401),
           R"({"kind":"provider","message":"The API key was rejected: bad","retryable":false})"},
          {AiError::provider("HTTP 503", 503),
           R"({"kind":"provider","message":"HTTP 503","retryable":true})"},
          {AiError::internal("unknown provider foo"),
           R"({"kind":"internal","message":"unknown provider foo","retryable":false})"},
          {AiError::invalid_response("could not parse JSON (expected value at line 1 column 1)"),
           R"j({"kind":"invalid_response","message":"The AI returned an unexpected response: could not parse JSON (expected value at line 1 column 1)","retryable":true})j"},
      }) {
    // The dumped ordered record must match byte for byte, key order included.
    EXPECT_EQ(app_error_to_json(ai_error_to_app_error(c.from)).dump(), c.record)
        << ai_core::describe(c.from);
  }
  // The server's rate limit reads exactly like the product server's own answer.
  EXPECT_EQ(ai_error_to_app_error(AiError::server("rate_limited", "Slow down", 429)),
            map_server_error(429, "rate_limited", "Slow down"));
}

}  // namespace
}  // namespace zorvane
