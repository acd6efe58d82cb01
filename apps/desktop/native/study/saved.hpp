#pragma once
// Saved sentences: translated passages kept while reading, one row per passage per page of a
// book, keyed by the hash of the passage's normal form. Their list also gathers the page texts
// already translated or recognised in the AI result cache.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::study {

inline constexpr std::string_view kEmptySentence = "sentence is empty";

struct SavedSentence {
  std::string id;
  std::string document_id;
  std::uint32_t page = 0;
  std::string text;
  std::optional<std::string> translation;
  std::string origin;  // "selection", "box" or "page"
  std::string created_at;
  std::string updated_at;
  bool operator==(const SavedSentence&) const = default;
};

// {id, documentId, page, text, translation (null when none), origin, createdAt, updatedAt}
base::OrderedJson saved_sentence_to_json(const SavedSentence& sentence);

struct SaveSentenceRequest {
  std::string document_id;
  std::uint32_t page = 0;
  std::string text;
  std::optional<std::string> translation;
  std::string origin;
};

// An object {documentId, page, text, translation?, origin} or an array of those five values.
base::Result<SaveSentenceRequest, std::string> read_save_sentence_request(const base::Json& value);

// One page's text and translation in the saved panel.
struct SavedPageText {
  std::uint32_t page = 0;
  std::string text;
  std::string translation;
  std::string source;  // "text", "ocr" or "ai"
  std::string created_at;
  bool operator==(const SavedPageText&) const = default;
};

struct SavedList {
  std::vector<SavedSentence> sentences;   // origin "page" excluded
  std::vector<SavedPageText> page_texts;  // one per page, ascending
  bool saving = false;                    // privacy.storeTranslations
};

// {page, text, translation, source, createdAt}
base::OrderedJson saved_page_text_to_json(const SavedPageText& page_text);
// {sentences, pageTexts, saving}
base::OrderedJson saved_list_to_json(const SavedList& list);

// Answers none, without a test or a write, while the settings do not allow storing
// translations. Saving a passage again on the same page keeps its row (id, first text, origin,
// creation time), takes the new translation when one is given and moves updated_at.
AppResult<std::optional<SavedSentence>> save_sentence(AppState& state,
                                                      const SaveSentenceRequest& request);
AppResult<SavedList> list_saved(AppState& state, std::string_view document_id);
AppResult<void> delete_sentence(AppState& state, std::string_view id);  // unknown id: no error

}  // namespace zorvane::study
