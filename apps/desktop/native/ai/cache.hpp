#pragma once
// The AI result cache: one row per question in the translations table, keyed by what was
// asked (the book named by its file hash), so the key is the same on every device.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::ai {

enum class CacheKind : std::uint8_t {
  Selection,
  Word,
  Explain,
  Grammar,
  Ask,
  Summarize,
  PageImage,
  RegionImage,
  Ocr,
};

// "selection", "word", …, "page_image", "region_image", "ocr".
std::string_view cache_kind_text(CacheKind kind);

struct CacheKeyInput {
  std::string_view book;  // the document's file hash
  std::uint32_t page = 0;
  CacheKind kind = CacheKind::Selection;
  std::string_view source_text;
  std::optional<std::string_view> source_language;
  std::string_view target_language;
  std::string_view style;
};

struct CachedTranslation {
  std::string translated_text;
  std::string provider;
  std::string model;
};

struct CacheEntry {
  std::string_view document_id;
  std::string_view source_text;
  std::string_view translated_text;
  std::string_view provider;
  std::string_view model;
};

// The separator between the parts of a key's text and of composite source texts.
inline constexpr std::string_view kUnitSeparator = "\x1f";

// SHA-256 of the normal form of the source text, lower-case hex.
std::string source_hash(std::string_view source_text);
std::string compute_cache_key(const CacheKeyInput& input);

AppResult<std::optional<CachedTranslation>> lookup_cached_translation(AppState& state,
                                                                      const CacheKeyInput& input);
// Replaces the texts, provider, model and time of an existing key; the row keeps its id.
AppResult<void> store_translation(AppState& state, const CacheKeyInput& input,
                                  const CacheEntry& entry);

}  // namespace zorvane::ai
