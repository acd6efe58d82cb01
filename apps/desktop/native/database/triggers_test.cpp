// The sync triggers and foreign keys of the complete schema, against a real file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/database/open.hpp"
#include "native/database/test_db.hpp"

namespace zorvane::database {
namespace {

using test_support::exec_ok;
using test_support::integer;
using test_support::TempDir;
using test_support::texts;

using Entries = std::vector<std::string>;

// Two books: "on" with sync enabled, "off" without.
constexpr std::string_view kBooks = R"sql(
INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, title,
                       created_at, sync_enabled)
VALUES ('off', 'hash-off', '/b/off.pdf', 'off.pdf', 10, 1, 'Off', '2025-01-01T00:00:00.000Z', 0),
       ('on', 'hash-on', '/b/on.pdf', 'on.pdf', 10, 1, 'On', '2025-01-01T00:00:00.000Z', 1);
)sql";

// The columns are positional, so the values must follow the notes table's column order; only the
// book id varies.
std::string note(const char* book) {
  return std::string("INSERT INTO notes VALUES ('n1', '") + book +
         "', 2, 'body', NULL, 't0', 't0');";
}
// Page 3 and text hash 'th1', together with the book's file hash, are what a deleted sentence's
// outbox entry carries.
std::string sentence(const char* book) {
  return std::string("INSERT INTO saved_sentences VALUES ('s1', '") + book +
         "', 3, 'Der Satz.', 'th1', NULL, 'reader', 't0', 't0');";
}
// The argument is spliced in raw, so callers pass a quoted id or the word NULL.
std::string translation(const char* book_or_null) {
  return std::string("INSERT INTO translations VALUES ('t1', 'ck1', ") + book_or_null +
         ", 1, 'translation', 'sh', 'src', 'dst', 'de', 'en', 'natural', 'p', 'm', 't0');";
}
// Reading progress is keyed by its book, so its outbox key is the book id.
std::string progress(const char* book) {
  return std::string(
             "INSERT INTO reading_progress (document_id, page_number, updated_at) VALUES ('") +
         book + "', 4, 't0');";
}
// A word alone produces no outbox entry; only its link to a synced book's context does.
constexpr const char* kWord =
    "INSERT INTO vocabulary (id, language, surface_form, created_at, updated_at) "
    "VALUES ('w1', 'de', 'Haus', 't0', 't0');";
// As with translation, the book argument is a quoted id or NULL.
std::string context(const char* book_or_null) {
  return std::string(
             "INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, "
             "created_at) VALUES ('w1', ") +
         book_or_null + ", 1, 'Das Haus.', 't0');";
}

// Every outbox entry as "tbl|key|op|data", oldest first.
Entries outbox(Connection& db) {
  // Upsert entries carry no data (shown as NULL), while delete entries carry the JSON of the keys
  // that name the vanished row.
  return texts(db,
               "SELECT tbl || '|' || key || '|' || op || '|' || coalesce(data, 'NULL') "
               "FROM sync_outbox ORDER BY seq");
}

// A complete database in `dir` holding the two books.
Connection library(const TempDir& dir) {
  // open_database gives the complete schema, with the triggers and the foreign keys enforced that
  // these tests rely on.
  auto db = open_database(dir.file("reader.db"));
  if (!db) {
    ADD_FAILURE() << db.error().message;
    // The in-memory fallback only lets the test continue after the failure has been recorded.
    return test_support::open_ok(":memory:");
  }
  exec_ok(*db, kBooks);
  return std::move(*db);
}

class Triggers : public ::testing::Test {
 protected:
  TempDir dir_;
  // dir_ is declared first, so the directory exists before library opens its file.
  Connection db_ = library(dir_);
};

// A plain TEST, since each case opens its own database in its own directory.
TEST(TriggerTable, OutboxEntriesOfEachChange) {
  struct Case {
    const char* name;
    std::string setup;   // run first; the outbox is emptied after it
    std::string action;  // the change under test
    Entries expected;
  };
  // The last case sets this flag and shows that the triggers write nothing while it is 1.
  const std::string applying = "UPDATE sync_state SET applying = 1;";
  // Among the rules shown: the folder stamp is the only book column that queues anything, even
  // when written again unchanged, and enabling sync queues nothing. Deleting a position queues no
  // delete. Translations and contexts queue only on insert. A word queues only through a context
  // of a synced book.
  const Case cases[] = {
      {"note on a book without sync", "", note("off"), {}},
      {"note on a synced book", "", note("on"), {"notes|n1|upsert|NULL"}},
      {"note edited, book without sync", note("off"), "UPDATE notes SET body = 'b2'", {}},
      {"note edited", note("on"), "UPDATE notes SET body = 'b2'", {"notes|n1|upsert|NULL"}},
      {"note deleted, book without sync", note("off"), "DELETE FROM notes", {}},
      {"note deleted", note("on"), "DELETE FROM notes", {R"(notes|n1|delete|{"id":"n1"})"}},

      {"sentence saved", "", sentence("on"), {"saved_sentences|s1|upsert|NULL"}},
      {"sentence saved, book without sync", "", sentence("off"), {}},
      {"sentence edited",
       sentence("on"),
       "UPDATE saved_sentences SET translation = 'x'",
       {"saved_sentences|s1|upsert|NULL"}},
      {"sentence deleted",
       sentence("on"),
       "DELETE FROM saved_sentences",
       {R"(saved_sentences|s1|delete|{"doc":"hash-on","page":3,"textHash":"th1"})"}},

      {"position saved", "", progress("on"), {"reading_progress|on|upsert|NULL"}},
      {"position moved",
       progress("on"),
       "UPDATE reading_progress SET page_number = 9",
       {"reading_progress|on|upsert|NULL"}},
      {"position deleted", progress("on"), "DELETE FROM reading_progress", {}},
      {"position saved, book without sync", "", progress("off"), {}},

      {"translation of a synced book", "", translation("'on'"), {"translations|t1|upsert|NULL"}},
      {"translation without a book", "", translation("NULL"), {}},
      {"translation changed or deleted",
       translation("'on'"),
       "UPDATE translations SET translated_text = 'x'; DELETE FROM translations",
       {}},

      {"word without context", "", kWord, {}},
      {"context from a synced book", kWord, context("'on'"), {"vocabulary_context|1|upsert|NULL"}},
      {"context from a book without sync", kWord, context("'off'"), {}},
      {"context changed or deleted",
       kWord + context("'on'"),
       "UPDATE vocabulary_context SET sentence = 'x'; DELETE FROM vocabulary_context",
       {}},
      {"word edited, synced context",
       kWord + context("'on'"),
       "UPDATE vocabulary SET notes = 'n'",
       {"vocabulary|w1|upsert|NULL"}},
      {"word edited, context of a book without sync",
       kWord + context("'off'"),
       "UPDATE vocabulary SET notes = 'n'",
       {}},
      {"word edited, context without a book",
       kWord + context("NULL"),
       "UPDATE vocabulary SET notes = 'n'",
       {}},
      {"word deleted, synced context",
       kWord + context("'off'") + context("'on'"),
       "DELETE FROM vocabulary",
       {R"(vocabulary|w1|delete|{"language":"de","surfaceForm":"Haus"})"}},
      {"word deleted, context of a book without sync",
       kWord + context("'off'"),
       "DELETE FROM vocabulary",
       {}},

      {"book columns other than the folder stamp",
       "",
       "UPDATE documents SET title = 'T', removed = 1, last_opened_at = 't1', "
       "source_url = 'u', folder_id = NULL, thumbnail = 'x'; "
       "UPDATE documents SET sync_enabled = 1 WHERE id = 'off'",
       {}},
      {"folder stamp of a synced book",
       "",
       "UPDATE documents SET folder_updated_at = 't1' WHERE id = 'on'",
       {"book_folder|on|upsert|NULL"}},
      {"folder stamp written again unchanged",
       "UPDATE documents SET folder_updated_at = 't1' WHERE id = 'on'",
       "UPDATE documents SET folder_updated_at = 't1' WHERE id = 'on'",
       {"book_folder|on|upsert|NULL"}},
      {"folder stamp of a book without sync",
       "",
       "UPDATE documents SET folder_updated_at = 't1' WHERE id = 'off'",
       {}},

      {"changes while applying",
       applying + kWord + context("'on'"),
       note("on") + "UPDATE notes SET body = 'b2'; DELETE FROM notes;" + sentence("on") +
           "DELETE FROM saved_sentences;" + progress("on") + translation("'on'") + context("'on'") +
           "UPDATE vocabulary SET notes = 'n'; DELETE FROM vocabulary;" +
           "UPDATE documents SET folder_updated_at = 't1'",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Connection db = library(dir);
    // The setup's own entries are removed, so only the action's entries are compared. With an
    // empty setup, the leading "; " is just an empty statement.
    exec_ok(db, c.setup + "; DELETE FROM sync_outbox;");
    exec_ok(db, c.action);
    EXPECT_EQ(outbox(db), c.expected);
  }
}

TEST_F(Triggers, RepeatedChangesOfARowKeepOneEntryWithANewerSeq) {
  // max(seq) shows whether the latest change got a newer sequence number.
  const auto seq = [&] { return integer(db_, "SELECT max(seq) FROM sync_outbox"); };
  exec_ok(db_, note("on"));
  const auto inserted = seq();
  exec_ok(db_, "UPDATE notes SET body = 'b2'");
  const auto edited = seq();
  exec_ok(db_, "UPDATE notes SET body = 'b3'");
  const auto edited_again = seq();
  EXPECT_LT(inserted, edited);
  EXPECT_LT(edited, edited_again);
  // Three changes leave one entry, because sync_outbox is unique on (tbl, key), as the UNIQUE
  // error in UpsertOfASyncedRowFailsOnTheOutboxEntry shows.
  EXPECT_EQ(outbox(db_), Entries{"notes|n1|upsert|NULL"});

  exec_ok(db_, "DELETE FROM notes");
  EXPECT_LT(edited_again, seq());
  // The delete replaces the row's upsert entry instead of adding a second one.
  EXPECT_EQ(outbox(db_), Entries{R"(notes|n1|delete|{"id":"n1"})"});
}

TEST_F(Triggers, ForeignKeysCascadeAndSetNull) {
  exec_ok(db_, note("off") + sentence("off") + progress("off") + translation("'off'") + kWord +
                   context("'off'") +
                   "INSERT INTO ai_conversations VALUES ('c1', 'off', 1, 'user', 'hi', 't0');"
                   "INSERT INTO highlights VALUES ('h1', 'off', 1, 'sel', NULL, 't0');");
  // Deleting the book removes its rows in the six tables checked below, but a context only loses
  // its book.
  exec_ok(db_, "DELETE FROM documents WHERE id = 'off'");
  for (const char* table : {"notes", "saved_sentences", "reading_progress", "translations",
                            "ai_conversations", "highlights"}) {
    EXPECT_EQ(integer(db_, std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(texts(db_, "SELECT coalesce(document_id, 'NULL') FROM vocabulary_context"),
            Entries{"NULL"});

  exec_ok(db_, "DELETE FROM vocabulary");
  // Deleting a word also deletes its contexts.
  EXPECT_EQ(integer(db_, "SELECT count(*) FROM vocabulary_context"), 0);

  // An insert for a book that doesn't exist is refused, which shows the foreign keys are on.
  auto orphan = db_.exec(note("missing"));
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
}

// Why commands must not write these rows with INSERT … ON CONFLICT DO UPDATE: the update branch
// runs the trigger's INSERT OR REPLACE under the outer statement's ABORT, so the existing outbox
// entry makes it fail. A plain UPDATE works.
TEST_F(Triggers, UpsertOfASyncedRowFailsOnTheOutboxEntry) {
  exec_ok(db_, sentence("on"));
  auto upsert = db_.exec(
      "INSERT INTO saved_sentences VALUES ('s2', 'on', 3, 'Der Satz.', 'th1', 'tr', 'reader', "
      "'t1', 't1') ON CONFLICT (document_id, page, text_hash) DO UPDATE SET "
      "translation = excluded.translation");
  ASSERT_FALSE(upsert.ok());
  EXPECT_EQ(upsert.error(), (SqliteError{SQLITE_CONSTRAINT_UNIQUE,
                                         "UNIQUE constraint failed: sync_outbox.tbl, "
                                         "sync_outbox.key"}));
  // The failed statement is undone as a whole, so s1 keeps its NULL translation.
  EXPECT_EQ(texts(db_, "SELECT coalesce(translation, 'NULL') FROM saved_sentences"),
            Entries{"NULL"});

  exec_ok(db_, "UPDATE saved_sentences SET translation = 'tr' WHERE id = 's1'");
  // The plain UPDATE replaces s1's entry and still leaves one entry.
  EXPECT_EQ(outbox(db_), Entries{"saved_sentences|s1|upsert|NULL"});
}

}  // namespace
}  // namespace zorvane::database
