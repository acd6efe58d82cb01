/*
 * Declares one plain record per AI command together with the reader that fills it from the
 * command's JSON arguments. Fields read as optional are std::optional, page is an unsigned 32-bit
 * number, and force_refresh defaults to false.
 */
#pragma once
// The argument records of the AI commands and their readers. A reader's failure is the
// complaint the shell quotes in its refusal.
#include <cstdint>
#include <optional>
#include <string>

#include "ai-core/records.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/app_base/norm_rect.hpp"

namespace zorvane::ai {

// Its context is a plain PassageContext, so every translation request carries one.
struct TranslateRequest {
  std::string document_id;
  std::uint32_t page = 0;
  std::optional<std::string> source_language;
  std::string target_language;
  std::string style;
  ai_core::PassageContext context;
  bool force_refresh = false;
  std::optional<std::string> quality_override;
};

// Its context is optional, unlike TranslateRequest's, and it carries the question and page text as
// optional strings.
struct AssistRequest {
  std::string document_id;
  std::uint32_t page = 0;
  std::optional<std::string> source_language;
  std::string target_language;
  std::string kind;
  std::optional<std::string> question;
  std::optional<ai_core::PassageContext> context;
  std::optional<std::string> page_text;
  bool force_refresh = false;
  std::optional<std::string> quality_override;
};

struct WordRequest {
  std::string document_id;
  std::uint32_t page = 0;
  std::string word;
  std::string sentence;
  std::optional<std::string> source_language;
  std::string target_language;
  bool force_refresh = false;
};

// The image travels as base64 text with its media type; region stays empty when the argument was
// null.
struct PageImageRequest {
  std::string document_id;
  std::uint32_t page = 0;
  std::string image_base64;
  std::string media_type;
  std::optional<std::string> source_language;
  std::string target_language;
  std::string style;
  std::optional<NormRect> region;
  bool force_refresh = false;
};

base::Result<TranslateRequest, std::string> read_translate_request(const base::Json& value);
base::Result<AssistRequest, std::string> read_assist_request(const base::Json& value);
base::Result<WordRequest, std::string> read_word_request(const base::Json& value);
base::Result<PageImageRequest, std::string> read_page_image_request(const base::Json& value);

}  // namespace zorvane::ai
