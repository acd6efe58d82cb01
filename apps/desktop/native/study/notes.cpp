/*
 * Stores the reader's notes in the notes table, reads them back and writes them as JSON. Each
 * operation takes the database lock for its own span. create_note and update_note release it
 * before get_note locks again to read the row as stored. A single hand-written writer,
 * write_note_text, feeds both the single-note tree (parsed back from its text) and the list text,
 * so both give the same bytes. Blank bodies are refused before any lock is taken.
 */
#include "native/study/notes.hpp"

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "base/json_text.hpp"
#include "base/record_reader.hpp"
#include "base/text.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"

namespace zorvane::study {

using database::prepare;
using database::read_first_row;
using database::read_rows;
using database::RowReader;
using database::run;

namespace {

// The column order must match the indices note_from_row reads, 0 to 6.
constexpr std::string_view kNoteColumns =
    "id, document_id, page, body, quote, created_at, updated_at";

// finish answers the first failed read instead of the note. A stored page such as 4294967296 fails
// the u32 read, so the row becomes a database error.
database::DbResult<Note> note_from_row(const database::Statement& row) {
  RowReader r(row);
  Note n;
  n.id = r.text(0);
  n.document_id = r.text(1);
  n.page = r.u32(2);
  n.body = r.text(3);
  n.quote = r.optional_text(4);
  n.created_at = r.text(5);
  n.updated_at = r.text(6);
  return r.finish(std::move(n));
}

// Trims only the ends; inner white space stays. An empty result is the internal error carrying
// kEmptyNote, which create and update both return before they lock.
AppResult<std::string> trimmed_body(std::string_view body) {
  const std::string_view trimmed = base::text::trim(body);
  if (trimmed.empty()) return base::err(AppError::internal(std::string(kEmptyNote)));
  return std::string(trimmed);
}

// Keys are written in a fixed order, with the commas placed by hand between them, so a new field
// needs its own separator. The page goes out through int64, so the whole u32 range up to
// 4294967295 prints as a plain number.
void write_note_text(const Note& n, std::string& out) {
  namespace json = base::json_text;
  out += '{';
  json::key(out, "id");
  json::string(out, n.id);
  out += ',';
  json::key(out, "documentId");
  json::string(out, n.document_id);
  out += ',';
  json::key(out, "page");
  json::number(out, static_cast<std::int64_t>(n.page));
  out += ',';
  json::key(out, "body");
  json::string(out, n.body);
  out += ',';
  json::key(out, "quote");
  json::optional(out, n.quote);
  out += ',';
  json::key(out, "createdAt");
  json::string(out, n.created_at);
  out += ',';
  json::key(out, "updatedAt");
  json::string(out, n.updated_at);
  out += '}';
}

}  // namespace

// One writer for the record: the tree is read back from its text.
base::OrderedJson note_to_json(const Note& note) {
  std::string out;
  write_note_text(note, out);
  return base::OrderedJson::parse(out);
}

std::string notes_list_text(const std::vector<Note>& notes) {
  std::string out;
  // The reserve is only an estimate: 2 for the brackets, plus 192 per note for keys and short
  // fields, plus the body and quote. Escaping can grow the text past it.
  std::size_t guess = 2;
  for (const auto& n : notes) guess += 192 + n.body.size() + (n.quote ? n.quote->size() : 0);
  out.reserve(guess);
  out += '[';
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // Commas go only between notes, so an empty vector gives [].
    if (i > 0) out += ',';
    write_note_text(notes[i], out);
  }
  out += ']';
  return out;
}

base::Result<CreateNoteRequest, std::string> read_create_note_request(const base::Json& value) {
  // Both forms read the fields by position. Unknown object keys are ignored, while an array needs
  // exactly four elements, with null for no quote.
  base::RecordReader r(value, "CreateNoteRequest", {"documentId", "page", "body", "quote"},
                       base::RecordReader::Form::ObjectOrArray);
  CreateNoteRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.body = r.string(2);
  req.quote = r.optional_string(3);
  return r.finish(std::move(req));
}

AppResult<Note> get_note(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(prepare(*db, fmt::format("SELECT {} FROM notes WHERE id = ?1", kNoteColumns)));
  st.bind(1, id);
  auto note = ZV_TRY(read_first_row<Note>(st, note_from_row));
  // No row gives not_found naming the note; a failed read has already returned its database error
  // through ZV_TRY.
  if (!note) return base::err(AppError::not_found(fmt::format("note {}", id)));
  return std::move(*note);
}

AppResult<std::vector<Note>> list_notes(AppState& state, std::string_view document_id) {
  auto db = ZV_TRY(lock_db(state));
  // rowid is the last key, so notes with the same page and millisecond keep their insertion order.
  auto st = ZV_TRY(prepare(*db, fmt::format("SELECT {} FROM notes WHERE document_id = ?1 "
                                            "ORDER BY page ASC, created_at ASC, rowid ASC",
                                            kNoteColumns)));
  st.bind(1, document_id);
  return read_rows<Note>(st, note_from_row);
}

AppResult<Note> create_note(AppState& state, const CreateNoteRequest& request) {
  const std::string body = ZV_TRY(trimmed_body(request.body));
  std::optional<std::string> quote;
  // A quote that trims to nothing is stored as NULL, not as an empty string.
  if (request.quote) {
    const std::string_view trimmed = base::text::trim(*request.quote);
    if (!trimmed.empty()) quote = std::string(trimmed);
  }
  // ?6 is bound once and fills both created_at and updated_at, so a new note has equal stamps.
  const std::string id = base::uuid_v4();
  const std::string now = base::now_rfc3339();
  {
    auto db = ZV_TRY(lock_db(state));
    auto st = ZV_TRY(
        prepare(*db,
                "INSERT INTO notes (id, document_id, page, body, quote, created_at, updated_at)\n"
                "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)"));
    st.bind(1, id).bind(2, request.document_id).bind(3, request.page).bind(4, body);
    st.bind(5, quote).bind(6, now);
    // An unknown document_id fails here on the foreign key and comes back as a database error; no
    // row is inserted.
    ZV_CHECK(run(st));
  }
  return get_note(state, id);
}

AppResult<Note> update_note(AppState& state, std::string_view id, std::string_view body) {
  const std::string trimmed = ZV_TRY(trimmed_body(body));
  {
    const std::string now = base::now_rfc3339();
    auto db = ZV_TRY(lock_db(state));
    auto st = ZV_TRY(prepare(*db, "UPDATE notes SET body = ?2, updated_at = ?3 WHERE id = ?1"));
    st.bind(1, id).bind(2, trimmed).bind(3, now);
    ZV_CHECK(run(st));
    // Zero changed rows means the id matched nothing; this is checked under the same lock.
    if (db->changes() == 0) return base::err(AppError::not_found(fmt::format("note {}", id)));
  }
  return get_note(state, id);
}

// An unknown id deletes nothing and still answers success.
AppResult<void> delete_note(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(prepare(*db, "DELETE FROM notes WHERE id = ?1"));
  st.bind(1, id);
  ZV_CHECK(run(st));
  return {};
}

}  // namespace zorvane::study
