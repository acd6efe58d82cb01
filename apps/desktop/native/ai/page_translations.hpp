/*
 * Declares the row type of one page's stored translations, the function that lists them for a
 * document and page, and its JSON form.
 */
#pragma once
// The stored passage and whole-page translations of one page, newest first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
// Only used by reference here, so a declaration is enough for list_page_translations.
struct AppState;
}

namespace zorvane::ai {

// One translations row as the page listing returns it. kind holds the kind text, "selection" or
// "page_image".
struct StoredTranslation {
  std::string id;
  std::string document_id;
  std::uint32_t page = 0;
  std::string kind;
  std::string source_text;
  std::string translated_text;
  // Absent when the column is NULL.
  std::optional<std::string> source_language;
  std::string target_language;
  std::string style;
  std::string provider;
  std::string model;
  std::string created_at;
};

// Holds the database lock itself, unlike the saved-panel readers that take a connection.
AppResult<std::vector<StoredTranslation>> list_page_translations(AppState& state,
                                                                 std::string_view document_id,
                                                                 std::uint32_t page);
// Gives camelCase keys in the order the fields are declared.
base::OrderedJson stored_translation_to_json(const StoredTranslation& t);

}  // namespace zorvane::ai
