/*
 * Builds AppError values and turns each into what a command reports: a kind string, a user message
 * and a retry flag, joined into one ordered JSON record. Message, kind and retry each switch on
 * the variant, and kind indexes a table laid out in Variant order. map_server_error sorts a
 * product-server answer by its error code into refusal, invalid response, a passed-on server code
 * or a provider error.
 */
#include "native/app_base/error.hpp"

#include <array>

#include <fmt/format.h>

namespace zorvane {

AppError AppError::offline(std::string t) { return {Variant::Offline, std::move(t)}; }
AppError AppError::no_api_key(std::string label) { return {Variant::NoApiKey, std::move(label)}; }
AppError AppError::provider(std::string t, std::uint16_t status) {
  return {Variant::Provider, std::move(t), {}, status};
}
AppError AppError::rate_limited() { return {Variant::RateLimited, {}}; }
AppError AppError::refusal(std::string detail) { return {Variant::Refusal, std::move(detail)}; }
AppError AppError::invalid_response(std::string t) {
  return {Variant::InvalidResponse, std::move(t)};
}
AppError AppError::not_found(std::string what) { return {Variant::NotFound, std::move(what)}; }
AppError AppError::io(std::string t) { return {Variant::Io, std::move(t)}; }
AppError AppError::io(const std::error_code& ec) {
  // Keeps the OS message with its number, e.g. "Not a directory (os error 20)", which the message
  // later prefixes with "File error: ".
  return {Variant::Io, fmt::format("{} (os error {})", ec.message(), ec.value())};
}
AppError AppError::database(std::string t) { return {Variant::Database, std::move(t)}; }
AppError AppError::unsupported(std::string t) { return {Variant::Unsupported, std::move(t)}; }
AppError AppError::server(std::string code, std::string message) {
  return {Variant::Server, std::move(message), std::move(code)};
}
AppError AppError::source(std::string t) { return {Variant::Source, std::move(t)}; }
AppError AppError::cancelled() { return {Variant::Cancelled, {}}; }
AppError AppError::internal(std::string t) { return {Variant::Internal, std::move(t)}; }

std::string app_error_message(const AppError& e) {
  using V = AppError::Variant;
  switch (e.variant()) {
    case V::Offline:
      return "Can't reach the AI service. Reading continues; cached translations still work.";
    case V::NoApiKey:
      return fmt::format("No API key is set for {}. Add one in Settings → AI.", e.text());
    case V::RateLimited:
      return "The AI service is busy or rate limited. Try again in a moment.";
    case V::Refusal:
      // The detail follows "request" directly, so it carries its own leading space: " (cyber)"
      // gives "request (cyber).", and an empty detail gives a plain full stop.
      return fmt::format("The model declined this request{}.", e.text());
    case V::InvalidResponse:
      return fmt::format("The AI returned an unexpected response: {}", e.text());
    case V::NotFound:
      return fmt::format("Not found: {}", e.text());
    case V::Io:
      return fmt::format("File error: {}", e.text());
    case V::Database:
      return fmt::format("Database error: {}", e.text());
    case V::Cancelled:
      return "Download cancelled.";
    case V::Provider:
    case V::Unsupported:
    case V::Server:
    case V::Source:
    case V::Internal:
      // These variants show their carried text unchanged.
      return e.text();
  }
  return e.text();
}

std::string app_error_kind(const AppError& e) {
  // Indexed by the Variant's number, so the entries follow declaration order: 14 entries for 14
  // variants.
  static constexpr std::array<const char*, 14> kKinds = {
      "offline",   "no_api_key", "provider", "rate_limited", "refusal", "invalid_response",
      "not_found", "io",         "database", "unsupported",  "",        "source",
      "cancelled", "internal"};
  // A server error's kind is its code, so its table slot is never read.
  if (e.variant() == AppError::Variant::Server) return e.code();
  return kKinds[static_cast<std::size_t>(e.variant())];
}

bool app_error_retryable(const AppError& e) {
  using V = AppError::Variant;
  switch (e.variant()) {
    case V::Offline:
    case V::RateLimited:
    case V::InvalidResponse:
    case V::Source:
      return true;
    case V::Provider:
      // Provider retries only on 500 and above or 408; e.g. 429 and 499 are not retryable.
      return e.status() >= 500 || e.status() == 408;
    case V::Server:
      // Only these three server codes retry; the comparison is exact.
      return e.code() == "rate_limited" || e.code() == "service_paused" ||
             e.code() == "email_unavailable";
    default:
      return false;
  }
}

base::OrderedJson app_error_to_json(AppError e) {
  base::OrderedJson record = base::OrderedJson::object();
  record["kind"] = app_error_kind(e);
  record["message"] = app_error_message(e);
  record["retryable"] = app_error_retryable(e);
  return record;
}

AppError map_server_error(std::uint16_t status, std::string_view code, std::string message) {
  static constexpr std::array<std::string_view, 12> kPassedOn = {
      "signed_out",        "guest_limit",       "invalid_code",      "rate_limited",
      "invalid_email",     "plan_required",     "quota_exceeded",    "service_paused",
      "email_unavailable", "account_suspended", "voice_unavailable", "voice_quota_exceeded"};
  // A server refusal drops the server's message and carries no detail.
  if (code == "refusal") return AppError::refusal("");
  if (code == "invalid_response") return AppError::invalid_response(std::move(message));
  // A linear, case-sensitive match against the known codes, so "Rate_Limited" misses.
  for (auto c : kPassedOn) {
    if (code == c) return AppError::server(std::string(code), std::move(message));
  }
  // Any other code, the empty one included, becomes provider with the HTTP status, so its retry
  // follows the status rule.
  return AppError::provider(std::move(message), status);
}

}  // namespace zorvane
