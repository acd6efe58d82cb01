#pragma once
// The one error of every command: a kind, its display text and the retry rule.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane {

class AppError {
 public:
  // In this order: the kind table and the retry rule follow it.
  enum class Variant : std::uint8_t {
    Offline,
    NoApiKey,
    Provider,
    RateLimited,
    Refusal,
    InvalidResponse,
    NotFound,
    Io,
    Database,
    Unsupported,
    Server,
    Source,
    Cancelled,
    Internal,
  };

  static AppError offline(std::string transport_failure);
  static AppError no_api_key(std::string provider_label);
  static AppError provider(std::string text, std::uint16_t status);
  static AppError rate_limited();
  static AppError refusal(std::string detail);
  static AppError invalid_response(std::string text);
  static AppError not_found(std::string what);
  static AppError io(std::string os_error_text);
  static AppError io(const std::error_code& ec);
  static AppError database(std::string sqlite_error_text);
  static AppError unsupported(std::string text);
  static AppError server(std::string code, std::string message);
  static AppError source(std::string text);
  static AppError cancelled();
  static AppError internal(std::string text);

  Variant variant() const { return variant_; }
  // The carried text: detail, label, code's message, transport failure…
  const std::string& text() const { return text_; }
  const std::string& code() const { return code_; }  // Server only
  std::uint16_t status() const { return status_; }   // Provider only

  bool operator==(const AppError&) const = default;

 private:
  AppError(Variant v, std::string text, std::string code = {}, std::uint16_t status = 0)
      : variant_(v), text_(std::move(text)), code_(std::move(code)), status_(status) {}
  Variant variant_;
  std::string text_;
  std::string code_;
  std::uint16_t status_;
};

std::string app_error_message(const AppError& e);
std::string app_error_kind(const AppError& e);
bool app_error_retryable(const AppError& e);
// {kind, message, retryable}, in that key order.
base::OrderedJson app_error_to_json(AppError e);

// An error answer of the product server (status, `error` code, `message`).
AppError map_server_error(std::uint16_t status, std::string_view code, std::string message);

inline constexpr std::string_view kUpdateRequiredMessage =
    "This version of Zorvane needs an update. Reading still works; AI and sync start again once "
    "it's updated.";
inline constexpr std::string_view kSignedOutMessage = "Please sign in again.";

template <class T>
using AppResult = base::Result<T, AppError>;

}  // namespace zorvane
