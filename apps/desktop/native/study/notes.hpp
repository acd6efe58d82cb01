#pragma once
// The reader's notes, filed under a book and a page; a note may quote the passage that was
// selected when it was started.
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

inline constexpr std::string_view kEmptyNote = "note is empty";

struct Note {
  std::string id;
  std::string document_id;
  std::uint32_t page = 0;
  std::string body;
  std::optional<std::string> quote;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Note&) const = default;
};

// {id, documentId, page, body, quote (null when none), createdAt, updatedAt}
base::OrderedJson note_to_json(const Note& note);
// A list as compact JSON text, the same bytes as the trees' dump, written without the trees.
std::string notes_list_text(const std::vector<Note>& notes);

struct CreateNoteRequest {
  std::string document_id;
  std::uint32_t page = 0;
  std::string body;
  std::optional<std::string> quote;
};

// An object {documentId, page, body, quote?} or an array of those four values; the error is
// the complaint for the shell's refusal.
base::Result<CreateNoteRequest, std::string> read_create_note_request(const base::Json& value);

// Each operation takes and releases the database lock itself.
AppResult<Note> get_note(AppState& state, std::string_view id);  // not_found "note {id}"
// By page, then creation time, then insertion order; an unknown book gives none.
AppResult<std::vector<Note>> list_notes(AppState& state, std::string_view document_id);
// Body and quote trimmed; a blank body is refused before the database is touched, a blank
// quote is stored as none.
AppResult<Note> create_note(AppState& state, const CreateNoteRequest& request);
// Changes the body (trimmed) and updated_at only.
AppResult<Note> update_note(AppState& state, std::string_view id, std::string_view body);
AppResult<void> delete_note(AppState& state, std::string_view id);  // unknown id: no error

}  // namespace zorvane::study
