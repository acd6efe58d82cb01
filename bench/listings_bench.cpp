// The study listings in process, each as the window answers it (the command's JSON text),
// beside its plain query written to JSON text the same way: list_vocabulary at 1,000 words of
// 20 contexts (one join of words and contexts) and list_notes at 10,000 notes of one book;
// each pair measured in turns (bench/paired.hpp). Goal: at most 1.2 times the plain query.
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "base/json_text.hpp"
#include "bench/paired.hpp"
#include "native/core/state.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace json = zorvane::base::json_text;

// The fixture seeds the shell's database in one transaction: one document 'book', 1,000 words, 20
// contexts for each word (20,000 rows on pages 1 to 20), and 10,000 notes. Any failed step aborts
// the program.
struct Fixture {
  // Declared before shell, so it is constructed first and destroyed last, by C++ member order.
  zorvane::test_support::XdgHome home;
  zorvane::HeadlessShell shell;
  Fixture() {
    if (!shell.setup().ok()) std::abort();
    auto db = shell.app().state()->db.lock();
    if (!db) std::abort();
    // Each row's created_at is a base time plus i seconds, so a later i always sorts later. Notes
    // land on page i % 300 + 1: i = 299 goes to page 300 and i = 300 goes to page 1. Only even i
    // get a quote.
    auto seeded = (**db).exec(R"sql(
      BEGIN;
      INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, title,
                             created_at)
      VALUES ('book', 'hash', '/b.pdf', 'b.pdf', 1, 0, 'A book', '2024-01-01T00:00:00.000Z');
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
      INSERT INTO vocabulary (id, language, surface_form, lemma, translation, familiarity,
                              created_at, updated_at)
      SELECT 'w' || i, 'fr', 'mot' || i, 'lemme' || i, 'word ' || i, 'new',
             strftime('%Y-%m-%dT%H:%M:%f', '2024-01-01', '+' || i || ' seconds') || 'Z', 'u'
      FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
      INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, created_at)
      SELECT v.id, 'book', n.i, 'A sentence in which the word ' || v.surface_form || ' was met.',
             strftime('%Y-%m-%dT%H:%M:%f', '2024-02-01', '+' || n.i || ' seconds') || 'Z'
      FROM vocabulary v, n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
      INSERT INTO notes (id, document_id, page, body, quote, created_at, updated_at)
      SELECT 'n' || i, 'book', i % 300 + 1,
             'A note of a few words about what was read on this page, number ' || i || '.',
             CASE WHEN i % 2 = 0 THEN 'The passage that was selected when it was written.' END,
             strftime('%Y-%m-%dT%H:%M:%f', '2024-03-01', '+' || i || ' seconds') || 'Z',
             strftime('%Y-%m-%dT%H:%M:%f', '2024-03-01', '+' || i || ' seconds') || 'Z'
      FROM n;
      COMMIT;
    )sql");
    if (!seeded) std::abort();
  }
  // The same database file that main opens read-only for the plain queries.
  std::string db_path() const { return (home.data_dir() / "reader.db").string(); }
};

// The command through the dispatcher, as the window's bridge answers it (the text is kept).
void list_command(Fixture& f, const char* name, const char* args) {
  // An answer must be text that opens a non-empty array of objects. Anything else aborts, so an
  // error answer is never timed as a fast listing.
  auto out = f.shell.invoke_wait(name, args);
  if (out.kind != zorvane::Outcome::Kind::Text || !out.text.starts_with("[{")) std::abort();
}

// Writes column c of the current row: NULL as null, INTEGER as a number, and every other type as a
// string of its text bytes. The length comes from sqlite3_column_bytes, not from a terminator.
void column(std::string& out, sqlite3_stmt* st, int c) {
  if (sqlite3_column_type(st, c) == SQLITE_NULL) {
    json::null(out);
  } else if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
    json::number(out, static_cast<std::int64_t>(sqlite3_column_int64(st, c)));
  } else {
    json::string(out, {reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, c))});
  }
}

// The reference: one query's rows, each an object of its columns, written as JSON text.
void plain_query(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
  const int columns = sqlite3_column_count(st);
  std::string out = "[";
  while (sqlite3_step(st) == SQLITE_ROW) {
    // out starts as "[", so a size above one means a row has already been written and needs a
    // comma first.
    if (out.size() > 1) out += ',';
    out += '{';
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out += ',';
      // Keys are the result's column names, so the SQL's select list sets the objects' fields.
      json::key(out, sqlite3_column_name(st, c));
      column(out, st, c);
    }
    out += '}';
  }
  out += ']';
  sqlite3_finalize(st);
  // A size under three means "[]", no rows. That aborts, since an empty result would time nothing
  // real.
  if (out.size() < 3) std::abort();
}

}  // namespace

int main() {
  namespace bench = zorvane::bench;
  Fixture f;
  f.shell.keep_text_answers();
  sqlite3* db = nullptr;
  // A second connection to the seeded file, so the plain queries read exactly the rows the command
  // lists.
  sqlite3_open_v2(f.db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // Builds a side's run from an SQL text: each call times one plain_query on this connection. db
  // and sql are captured by value.
  auto time_query = [&](const char* sql) {
    return [db, sql] { return bench::time_ms([&] { plain_query(db, sql); }); };
  };
  // Each side runs 21 rounds. The printed ratio is the command's time over the plain join's time.
  bench::compare(
      "list_vocabulary, 1,000 words x 20 contexts", 21,
      {"list_vocabulary in process",
       [&] { return bench::time_ms([&] { list_command(f, "list_vocabulary", "{}"); }); }},
      {"one plain join to JSON text",
       time_query("SELECT v.id, v.language, v.surface_form, v.lemma, v.translation, v.notes, "
                  "v.familiarity, v.created_at, vc.document_id, d.title, vc.page, vc.sentence "
                  "FROM vocabulary v JOIN vocabulary_context vc ON vc.vocabulary_id = v.id "
                  "LEFT JOIN documents d ON d.id = vc.document_id "
                  "ORDER BY v.created_at DESC, vc.created_at DESC")});
  // The plain query orders by page, then created_at, then rowid. The rowid breaks any remaining
  // tie by insertion order.
  bench::compare(
      "list_notes, 10,000 notes", 21,
      {"list_notes in process",
       [&] {
         return bench::time_ms([&] { list_command(f, "list_notes", R"({"documentId":"book"})"); });
       }},
      {"plain query to JSON text",
       time_query("SELECT id, document_id, page, body, quote, created_at, updated_at FROM notes "
                  "WHERE document_id = 'book' ORDER BY page ASC, created_at ASC, rowid ASC")});
  // Closed only after both comparisons, because every time_query run uses this connection.
  sqlite3_close(db);
  return 0;
}
