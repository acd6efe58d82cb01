#pragma once
// Saved words: one entry per language and surface form, with the places it was met (contexts),
// graded new, learning or known.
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

inline constexpr std::string_view kEmptyWord = "word is empty";
inline constexpr std::size_t kVocabularyListLimit = 1000;
inline constexpr std::size_t kContextsPerWord = 20;

struct VocabularyContext {
  std::optional<std::string> document_id;
  std::optional<std::string> document_title;  // none when the book row is gone
  std::optional<std::uint32_t> page;
  std::optional<std::string> sentence;
  bool operator==(const VocabularyContext&) const = default;
};

struct VocabularyEntry {
  std::string id;
  std::string language;
  std::string surface_form;
  std::optional<std::string> lemma;
  std::optional<std::string> translation;
  std::optional<std::string> notes;
  std::string familiarity;
  std::string created_at;
  std::vector<VocabularyContext> contexts;  // newest first, at most 20
  bool operator==(const VocabularyEntry&) const = default;
};

// {id, language, surfaceForm, lemma, translation, notes, familiarity, createdAt, contexts:
// [{documentId, documentTitle, page, sentence}]}, absent values as null.
base::OrderedJson vocabulary_entry_to_json(const VocabularyEntry& entry);
// The list as compact JSON text, the same bytes as the tree's dump, written without the tree.
std::string vocabulary_list_text(const std::vector<VocabularyEntry>& entries);

struct SaveVocabularyRequest {
  std::string language;
  std::string surface_form;
  std::optional<std::string> lemma;
  std::optional<std::string> translation;
  std::optional<std::string> notes;
  std::optional<std::string> document_id;
  std::optional<std::uint32_t> page;
  std::optional<std::string> sentence;
};

// A JSON object; `language` and `surfaceForm` are required, the rest may be missing or null.
base::Result<SaveVocabularyRequest, std::string> read_save_vocabulary_request(
    const base::Json& value);

// Which entries query_vocabulary reads: a closed set, so no caller puts SQL of its own into
// the statement.
class VocabularyFilter {
 public:
  static VocabularyFilter by_id(std::string id);
  // Entries of `language` (any when none) whose surface form, lemma or translation is LIKE
  // `pattern` (any when none).
  static VocabularyFilter listing(std::optional<std::string> language,
                                  std::optional<std::string> pattern);

 private:
  friend AppResult<std::vector<VocabularyEntry>> query_vocabulary(AppState&,
                                                                  const VocabularyFilter&);
  enum class Kind { ById, Listing };
  VocabularyFilter(Kind kind, std::optional<std::string> p1, std::optional<std::string> p2)
      : kind_(kind), p1_(std::move(p1)), p2_(std::move(p2)) {}
  Kind kind_;
  std::optional<std::string> p1_;
  std::optional<std::string> p2_;
};

// Newest first, at most 1000 entries of at most 20 contexts each; one lock hold.
AppResult<std::vector<VocabularyEntry>> query_vocabulary(AppState& state,
                                                         const VocabularyFilter& filter);
AppResult<VocabularyEntry> load_vocabulary_entry(AppState& state,
                                                 std::string_view id);  // "vocabulary {id}"

// Creates the entry or fills in the one there (a given value replaces the stored one, an
// absent one keeps it) and adds the place as a context unless that same place is stored.
AppResult<VocabularyEntry> save_vocabulary(AppState& state, const SaveVocabularyRequest& request);
// Notes absent or blank clear them; other notes are stored as given.
AppResult<VocabularyEntry> update_vocabulary_notes(AppState& state, std::string_view id,
                                                   const std::optional<std::string>& notes);
// "new", "learning" or "known"; anything else is refused before the database is touched.
AppResult<VocabularyEntry> set_vocabulary_familiarity(AppState& state, std::string_view id,
                                                      std::string_view familiarity);
AppResult<void> delete_vocabulary(AppState& state, std::string_view id);  // unknown id: no error
// A blank query does not filter; otherwise it matches anywhere, % and _ acting as wildcards.
AppResult<std::vector<VocabularyEntry>> list_vocabulary(AppState& state,
                                                        const std::optional<std::string>& language,
                                                        const std::optional<std::string>& query);

}  // namespace zorvane::study
