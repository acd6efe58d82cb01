/*
 * Holds the reader database's schema as six SQL batches and applies those a file lacks, with
 * SQLite's user_version counting how many are in. run_migrations switches foreign keys on and
 * compares the version with the list's length without a lock. Otherwise it loops one migration per
 * immediate transaction, reading the version afresh each time, until the count is reached. While
 * sync_state.applying is 0, migration 5's triggers name each changed row of a sync-enabled
 * document in sync_outbox, and deletes also store in data the fields that identify the row.
 */
#include "native/database/migrations.hpp"

#include <array>
#include <string>

#include "base/log.hpp"

namespace zorvane::database {
namespace {

// Migration 1 is the base schema. Rows hang off documents by id with ON DELETE CASCADE, which
// SQLite honours only on connections with foreign keys on, as run_migrations sets.
// vocabulary_context instead keeps its rows with document_id set to NULL, and its integer id is
// what migration 5 queues as text. A file_hash, and a language with surface_form, can each exist
// only once, so a second insert of either fails.
constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  file_hash TEXT NOT NULL UNIQUE,
  file_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  file_size INTEGER NOT NULL,
  file_mtime INTEGER NOT NULL,
  title TEXT NOT NULL,
  page_count INTEGER,
  source_language TEXT,
  has_text_layer INTEGER,
  thumbnail TEXT,
  removed INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  last_opened_at TEXT
);
CREATE INDEX idx_documents_path ON documents (file_path);

CREATE TABLE reading_progress (
  document_id TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
  page_number INTEGER NOT NULL,
  scroll_fraction REAL NOT NULL DEFAULT 0,
  zoom REAL NOT NULL DEFAULT 1,
  view_mode TEXT NOT NULL DEFAULT 'continuous',
  rotation INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);

CREATE TABLE translations (
  id TEXT PRIMARY KEY,
  cache_key TEXT NOT NULL UNIQUE,
  document_id TEXT REFERENCES documents(id) ON DELETE CASCADE,
  page INTEGER,
  kind TEXT NOT NULL,
  source_hash TEXT NOT NULL,
  source_text TEXT NOT NULL,
  translated_text TEXT NOT NULL,
  source_language TEXT,
  target_language TEXT NOT NULL,
  style TEXT NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_translations_doc_page ON translations (document_id, page);

CREATE TABLE vocabulary (
  id TEXT PRIMARY KEY,
  language TEXT NOT NULL,
  surface_form TEXT NOT NULL,
  lemma TEXT,
  translation TEXT,
  notes TEXT,
  familiarity TEXT NOT NULL DEFAULT 'new',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (language, surface_form)
);

CREATE TABLE vocabulary_context (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  vocabulary_id TEXT NOT NULL REFERENCES vocabulary(id) ON DELETE CASCADE,
  document_id TEXT REFERENCES documents(id) ON DELETE SET NULL,
  page INTEGER,
  sentence TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_vocabulary_context_vocab ON vocabulary_context (vocabulary_id);

CREATE TABLE highlights (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  selected_text TEXT NOT NULL,
  annotation TEXT,
  created_at TEXT NOT NULL
);

CREATE TABLE ai_conversations (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  page INTEGER,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_ai_conversations_doc ON ai_conversations (document_id, created_at);

CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// Migration 2 adds notes; the index on document, page and created_at matches listing one page's
// notes in order of creation. Migration 5 queues a note by its id, and a deleted one with just
// that id in data.
constexpr std::string_view kMigration2 = R"sql(
CREATE TABLE notes (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  body TEXT NOT NULL,
  quote TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_notes_doc_page ON notes (document_id, page, created_at);
)sql";

// Migration 3 adds saved sentences; the UNIQUE key makes a second save of the same text hash on
// the same page a conflict, not a new row. A deleted sentence is queued by that same key, with the
// document's file_hash standing for its id.
constexpr std::string_view kMigration3 = R"sql(
CREATE TABLE saved_sentences (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  text TEXT NOT NULL,
  text_hash TEXT NOT NULL,
  translation TEXT,
  origin TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (document_id, page, text_hash)
);
CREATE INDEX idx_saved_sentences_doc_page ON saved_sentences (document_id, page, created_at);
)sql";

// Migration 4 appends source_url; rows already present read NULL there.
constexpr std::string_view kMigration4 = R"sql(
ALTER TABLE documents ADD COLUMN source_url TEXT;
CREATE INDEX idx_documents_source_url ON documents (source_url);
)sql";

// The outbox names changed rows; the sync pass reads their contents when it sends them.
// Every trigger writes with INSERT OR REPLACE so a newer change of a row takes a new seq.
constexpr std::string_view kMigration5 = R"sql(
ALTER TABLE documents ADD COLUMN sync_enabled INTEGER NOT NULL DEFAULT 0;

CREATE TABLE sync_outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  tbl TEXT NOT NULL,
  key TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('upsert', 'delete')),
  data TEXT,
  UNIQUE (tbl, key)
);

CREATE TABLE sync_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  applying INTEGER NOT NULL DEFAULT 0,
  last_sync TEXT
);
INSERT INTO sync_state (id, applying) VALUES (1, 0);

CREATE TRIGGER sync_notes_insert AFTER INSERT ON notes
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = NEW.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op) VALUES ('notes', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_notes_update AFTER UPDATE ON notes
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = NEW.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op) VALUES ('notes', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_notes_delete AFTER DELETE ON notes
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = OLD.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op, data)
  VALUES ('notes', OLD.id, 'delete', json_object('id', OLD.id));
END;

CREATE TRIGGER sync_sentences_insert AFTER INSERT ON saved_sentences
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = NEW.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op) VALUES ('saved_sentences', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sentences_update AFTER UPDATE ON saved_sentences
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = NEW.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op) VALUES ('saved_sentences', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sentences_delete AFTER DELETE ON saved_sentences
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = OLD.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op, data)
  VALUES ('saved_sentences', OLD.id, 'delete',
          json_object('doc', (SELECT file_hash FROM documents WHERE id = OLD.document_id),
                      'page', OLD.page, 'textHash', OLD.text_hash));
END;

CREATE TRIGGER sync_progress_insert AFTER INSERT ON reading_progress
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = NEW.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op)
  VALUES ('reading_progress', NEW.document_id, 'upsert');
END;

CREATE TRIGGER sync_progress_update AFTER UPDATE ON reading_progress
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = NEW.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op)
  VALUES ('reading_progress', NEW.document_id, 'upsert');
END;

CREATE TRIGGER sync_translations_insert AFTER INSERT ON translations
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = NEW.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op) VALUES ('translations', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_contexts_insert AFTER INSERT ON vocabulary_context
WHEN (SELECT applying FROM sync_state) = 0
  AND (SELECT sync_enabled FROM documents WHERE id = NEW.document_id) = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op)
  VALUES ('vocabulary_context', CAST(NEW.id AS TEXT), 'upsert');
END;

CREATE TRIGGER sync_words_update AFTER UPDATE ON vocabulary
WHEN (SELECT applying FROM sync_state) = 0
  AND EXISTS (SELECT 1 FROM vocabulary_context vc JOIN documents d ON d.id = vc.document_id
              WHERE vc.vocabulary_id = NEW.id AND d.sync_enabled = 1)
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op) VALUES ('vocabulary', NEW.id, 'upsert');
END;

-- BEFORE: the cascade removes the contexts that tell whether the word was synced.
CREATE TRIGGER sync_words_delete BEFORE DELETE ON vocabulary
WHEN (SELECT applying FROM sync_state) = 0
  AND EXISTS (SELECT 1 FROM vocabulary_context vc JOIN documents d ON d.id = vc.document_id
              WHERE vc.vocabulary_id = OLD.id AND d.sync_enabled = 1)
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op, data)
  VALUES ('vocabulary', OLD.id, 'delete',
          json_object('language', OLD.language, 'surfaceForm', OLD.surface_form));
END;
)sql";

// Migration 6 adds folders, whose names clash regardless of case, so "Books" and "books" cannot
// both exist; deleting a folder sets its documents' folder_id to NULL. The trigger fires only for
// updates whose SET list names folder_updated_at, so a change of folder_id alone, that SET NULL
// included, queues nothing.
constexpr std::string_view kMigration6 = R"sql(
CREATE TABLE folders (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL
);
ALTER TABLE documents ADD COLUMN folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL;
ALTER TABLE documents ADD COLUMN folder_updated_at TEXT;

CREATE TRIGGER sync_book_folder AFTER UPDATE OF folder_updated_at ON documents
WHEN (SELECT applying FROM sync_state) = 0 AND NEW.sync_enabled = 1
BEGIN
  INSERT OR REPLACE INTO sync_outbox (tbl, key, op) VALUES ('book_folder', NEW.id, 'upsert');
END;
)sql";

// Index N - 1 holds migration N and user_version counts those applied, so new migrations go at the
// end; an edit to one that a file has already passed never reaches that file.
constexpr std::array<std::string_view, 6> kMigrations = {kMigration1, kMigration2, kMigration3,
                                                         kMigration4, kMigration5, kMigration6};

}  // namespace

// A view over the constant array above, valid for the whole program.
std::span<const std::string_view> migration_sql() { return kMigrations; }

// Applies the schema above; open_database calls it each time it opens a file.
DbResult<void> run_migrations(Connection& db) { return run_migrations(db, kMigrations); }

namespace {

// A new SQLite file reads 0 here. A negative version, which no migration count can be, fails with
// SQLITE_MISMATCH naming the value, e.g. "user_version -1 is not a migration count", before
// anything is applied.
DbResult<int> migration_count(Connection& db) {
  const int version = ZV_TRY(db.user_version());
  if (version < 0) {
    return base::err(SqliteError{
        SQLITE_MISMATCH, "user_version " + std::to_string(version) + " is not a migration count"});
  }
  return version;
}

}  // namespace

// For a file at version 3 with six migrations: 3 < 6, so the loop runs, applying and committing 4,
// 5 and 6 in turn. The fourth pass reads 6, finds n = 7 above the count and returns.
DbResult<void> run_migrations(Connection& db, std::span<const std::string_view> migrations) {
  // Per connection, and a no-op inside a transaction: set it first, every time.
  ZV_CHECK(db.exec("PRAGMA foreign_keys = ON"));
  const auto count = static_cast<int>(migrations.size());
  // A complete file needs no write lock; most starts end here.
  if (ZV_TRY(migration_count(db)) >= count) return {};
  for (;;) {
    // The version is read under the write lock: a process starting beside this one waits
    // (busy time-out) and then finds the migration done instead of applying it again.
    // The migration and its number commit together; the guard rolls back a failed one.
    auto tx = ZV_TRY(Transaction::begin(db, Transaction::Lock::Immediate));
    // Read again because another process may have applied migrations since the unlocked check.
    const int n = ZV_TRY(migration_count(db)) + 1;
    // Returning drops the transaction uncommitted, but nothing was written in it.
    if (n > count) return {};
    // The whole text runs as one batch. A failing statement returns its error here, and statements
    // before it in the same text are undone with the transaction.
    ZV_CHECK(db.exec(migrations[static_cast<std::size_t>(n - 1)]));
    // Inside the same transaction: a schema applied but not counted would run its CREATE
    // statements again on the next start and fail on objects that already exist.
    ZV_CHECK(db.set_user_version(n));
    ZV_CHECK(tx.commit());
    // Logged only after the commit, so the log names just the versions that stuck; the tests count
    // these lines.
    ZV_INFO("zorvane_lib::database", "applied database migration", {base::log::num("version", n)});
  }
}

}  // namespace zorvane::database
