#pragma once
// The records every provider operation exchanges: what to ask, what came back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_strict.hpp"

namespace zorvane::ai_core {

struct ModelChoice {
  std::string model;
  std::optional<std::string> effort;  // "low", "medium" or "high"

  bool operator==(const ModelChoice&) const = default;
};

struct ContentPart {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Image {
    std::string media_type;  // "image/png" or "image/jpeg"
    std::string data;        // base64, no prefix
    bool operator==(const Image&) const = default;
  };

  std::variant<Text, Image> value;

  static ContentPart text(std::string text) { return ContentPart{Text{std::move(text)}}; }
  static ContentPart image(std::string media_type, std::string data) {
    return ContentPart{Image{std::move(media_type), std::move(data)}};
  }
  bool operator==(const ContentPart&) const = default;
};

struct CompletionRequest {
  std::string model;
  std::optional<std::string> effort;
  std::string system;
  std::vector<ContentPart> parts;  // the single user turn
  std::optional<base::Json> response_schema;
  std::uint32_t max_tokens = 0;

  bool operator==(const CompletionRequest&) const = default;
};

struct TokenUsage {
  std::uint64_t input_tokens = 0;  // not served from the prompt cache
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_tokens = 0;
  std::uint64_t output_tokens = 0;

  bool operator==(const TokenUsage&) const = default;
};

struct CompletionResult {
  std::string text;
  std::string model;  // as the provider reports it
  TokenUsage usage;

  bool operator==(const CompletionResult&) const = default;
};

// Takes one piece of answer text. Called on the thread that runs the operation, in
// order, one piece at a time. An empty function means "no callback".
using OnDelta = std::function<void(std::string_view piece)>;

}  // namespace zorvane::ai_core
