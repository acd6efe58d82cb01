/*
 * Table tests for the error record: each factory's kind, message and retry flag as
 * app_error_to_json writes them, and the record's fixed key order. They also cover how
 * map_server_error sorts server codes and statuses. Each row is traced by name so a failing case
 * is identified.
 */
#include "native/app_base/error.hpp"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

// One row: an error and the exact record fields it must produce.
struct RecordCase {
  const char* name;
  AppError error;
  const char* kind;
  const char* message;
  bool retryable;
};

TEST(AppErrorRecord, KindMessageAndRetryRule) {
  // The provider rows span the status boundary: 408 and 500 and above retry, while 429 and 499 do
  // not.
  const RecordCase cases[] = {
      {"offline hides its cause", AppError::offline("connection refused"), "offline",
       "Can't reach the AI service. Reading continues; cached translations still work.", true},
      {"no key names the provider", AppError::no_api_key("Anthropic"), "no_api_key",
       "No API key is set for Anthropic. Add one in Settings → AI.", false},
      {"provider 408", AppError::provider("slow", 408), "provider", "slow", true},
      {"provider 429", AppError::provider("busy", 429), "provider", "busy", false},
      {"provider 499", AppError::provider("gone", 499), "provider", "gone", false},
      {"provider 500", AppError::provider("boom", 500), "provider", "boom", true},
      {"provider 503", AppError::provider("down", 503), "provider", "down", true},
      {"rate limited", AppError::rate_limited(), "rate_limited",
       "The AI service is busy or rate limited. Try again in a moment.", true},
      {"refusal without detail", AppError::refusal(""), "refusal",
       "The model declined this request.", false},
      {"refusal with detail", AppError::refusal(" (cyber)"), "refusal",
       "The model declined this request (cyber).", false},
      {"invalid response", AppError::invalid_response("no JSON"), "invalid_response",
       "The AI returned an unexpected response: no JSON", true},
      {"not found", AppError::not_found("document abc"), "not_found", "Not found: document abc",
       false},
      {"io", AppError::io("No such file or directory"), "io",
       "File error: No such file or directory", false},
      {"database is never retryable", AppError::database("database is locked"), "database",
       "Database error: database is locked", false},
      {"unsupported", AppError::unsupported("not available yet"), "unsupported",
       "not available yet", false},
      {"server code is the kind", AppError::server("guest_limit", "Sign in to go on."),
       "guest_limit", "Sign in to go on.", false},
      {"server service_paused", AppError::server("service_paused", "Paused."), "service_paused",
       "Paused.", true},
      {"server email_unavailable", AppError::server("email_unavailable", "Later."),
       "email_unavailable", "Later.", true},
      {"source", AppError::source("archive said no"), "source", "archive said no", true},
      {"cancelled", AppError::cancelled(), "cancelled", "Download cancelled.", false},
      {"internal", AppError::internal("lock poisoned"), "internal", "lock poisoned", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = app_error_to_json(c.error);
    // Compared as dumped text against an ordered record built in the same key order, so both
    // content and order count.
    EXPECT_EQ(
        record.dump(),
        base::OrderedJson({{"kind", c.kind}, {"message", c.message}, {"retryable", c.retryable}})
            .dump());
  }
}

TEST(AppErrorRecord, KeysInDeclaredOrder) {
  // The exact text pins kind, message, retryable as the key order.
  EXPECT_EQ(app_error_to_json(AppError::cancelled()).dump(),
            R"({"kind":"cancelled","message":"Download cancelled.","retryable":false})");
}

struct ServerCase {
  std::uint16_t status;
  const char* code;
  const char* kind;
  const char* message;
  bool retryable;
};

TEST(MapServerError, CodesTable) {
  // A known code keeps its kind whatever the status. For unknown or empty codes the kind is
  // provider and retry follows the status, e.g. teapot at 418 does not retry but at 502 it does.
  const ServerCase cases[] = {
      {429, "rate_limited", "rate_limited", "srv", true},
      {400, "refusal", "refusal", "The model declined this request.", false},
      {502, "invalid_response", "invalid_response", "The AI returned an unexpected response: srv",
       true},
      {401, "signed_out", "signed_out", "srv", false},
      {403, "guest_limit", "guest_limit", "srv", false},
      {400, "invalid_code", "invalid_code", "srv", false},
      {400, "invalid_email", "invalid_email", "srv", false},
      {402, "plan_required", "plan_required", "srv", false},
      {402, "quota_exceeded", "quota_exceeded", "srv", false},
      {503, "service_paused", "service_paused", "srv", true},
      {503, "email_unavailable", "email_unavailable", "srv", true},
      {403, "account_suspended", "account_suspended", "srv", false},
      {403, "voice_unavailable", "voice_unavailable", "srv", false},
      {402, "voice_quota_exceeded", "voice_quota_exceeded", "srv", false},
      {418, "teapot", "provider", "srv", false},
      {502, "teapot", "provider", "srv", true},
      {500, "", "provider", "srv", true},
      // Codes are compared case-sensitively: this one is outside the table.
      {429, "Rate_Limited", "provider", "srv", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.status));
    auto record = app_error_to_json(map_server_error(c.status, c.code, "srv"));
    // The fields are compared one by one, so key order is not checked here.
    EXPECT_EQ(record["kind"], c.kind);
    EXPECT_EQ(record["message"], c.message);
    EXPECT_EQ(record["retryable"], c.retryable);
  }
}

}  // namespace
}  // namespace zorvane
