#pragma once
// The error of every AI provider operation.
#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace zorvane::ai_core {

class AiError {
 public:
  // In this order.
  enum class Variant : std::uint8_t {
    Network,
    Provider,
    RateLimited,
    Refusal,
    InvalidResponse,
    Internal,
    Server,
  };

  static AiError network(std::string transport_failure);
  static AiError provider(std::string text, std::uint16_t status);
  static AiError rate_limited();
  // `detail` is empty or begins with " (".
  static AiError refusal(std::string detail);
  static AiError invalid_response(std::string text);
  static AiError internal(std::string text);
  static AiError server(std::string code, std::string message, std::uint16_t status);

  Variant variant() const { return variant_; }
  // The carried text: transport failure, provider message, refusal detail, server message…
  const std::string& text() const { return text_; }
  const std::string& code() const { return code_; }  // Server only
  std::uint16_t status() const { return status_; }   // Provider and Server

  bool operator==(const AiError&) const = default;

 private:
  AiError(Variant v, std::string text, std::string code = {}, std::uint16_t status = 0)
      : variant_(v), text_(std::move(text)), code_(std::move(code)), status_(status) {}
  Variant variant_;
  std::string text_;
  std::string code_;
  std::uint16_t status_;
};

// For test output and diagnostics, e.g. `Provider(401, "The API key was rejected: …")`.
std::string describe(const AiError& e);

template <class T>
using AiResult = base::Result<T, AiError>;

}  // namespace zorvane::ai_core
