/*
 * Tests run_migrations and open_database on files in temporary folders. A new file gets all six
 * migrations and the connection settings, and a file at version 3 gets only the rest and ends
 * identical to a fresh one. Complete, newer and negative versions are left as they are, and a
 * migration made to fail is rolled back while earlier ones stay. Helpers turn sqlite_master and
 * table info into sorted text rows, and a log capture lists the versions applied.
 */
#include "native/database/migrations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/database/open.hpp"
#include "native/database/test_db.hpp"

namespace zorvane::database {
namespace {

using test_support::exec_ok;
using test_support::integer;
using test_support::migration_versions;
using test_support::open_ok;
using test_support::TempDir;
using test_support::texts;
using zorvane::test_support::LogCapture;

using Names = std::vector<std::string>;

// The whole schema as SQLite keeps it, for before/after comparisons.
Names schema(Connection& db) {
  // One row per object with its stored CREATE text, so two schemas compare equal only if their
  // objects and SQL texts match.
  return texts(db,
               "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master "
               "ORDER BY type, name");
}

Names names_of(Connection& db, std::string_view type) {
  // Names beginning sqlite_ are left out, such as the sqlite_sequence table that AUTOINCREMENT
  // creates.
  return texts(db, "SELECT name FROM sqlite_master WHERE type = '" + std::string(type) +
                       "' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

std::string columns_of(Connection& db, const std::string& table) {
  std::string joined;
  for (const auto& c : texts(db, "SELECT name FROM pragma_table_info('" + table + "')")) {
    joined += (joined.empty() ? "" : ",") + c;
  }
  return joined;
}

TEST(Migrations, NewFileGetsTheWholeSchema) {
  TempDir dir;
  LogCapture log("zorvane_lib=info");
  auto opened = open_database(dir.file("reader.db"));
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  Connection& db = *opened;

  // open_database itself ran every migration, so a new file reads 6.
  EXPECT_EQ(*db.user_version(), 6);
  EXPECT_EQ(names_of(db, "table"),
            (Names{"ai_conversations", "documents", "folders", "highlights", "notes",
                   "reading_progress", "saved_sentences", "settings", "sync_outbox", "sync_state",
                   "translations", "vocabulary", "vocabulary_context"}));
  EXPECT_EQ(names_of(db, "index"),
            (Names{"idx_ai_conversations_doc", "idx_documents_path", "idx_documents_source_url",
                   "idx_notes_doc_page", "idx_saved_sentences_doc_page",
                   "idx_translations_doc_page", "idx_vocabulary_context_vocab"}));
  EXPECT_EQ(
      names_of(db, "trigger"),
      (Names{"sync_book_folder", "sync_contexts_insert", "sync_notes_delete", "sync_notes_insert",
             "sync_notes_update", "sync_progress_insert", "sync_progress_update",
             "sync_sentences_delete", "sync_sentences_insert", "sync_sentences_update",
             "sync_translations_insert", "sync_words_delete", "sync_words_update"}));
  EXPECT_EQ(texts(db,
                  "SELECT id || ',' || applying || ',' || coalesce(last_sync, 'NULL') "
                  "FROM sync_state"),
            Names{"1,0,NULL"});
  // One log line per applied migration, in order.
  EXPECT_EQ(migration_versions(log), (std::vector<int>{1, 2, 3, 4, 5, 6}));

  // Columns added by later migrations come last, in the order they were added.
  EXPECT_EQ(columns_of(db, "documents"),
            "id,file_hash,file_path,file_name,file_size,file_mtime,title,page_count,"
            "source_language,has_text_layer,thumbnail,removed,created_at,last_opened_at,"
            "source_url,sync_enabled,folder_id,folder_updated_at");

  // What open_database sets on the connection besides the schema.
  EXPECT_EQ(texts(db, "PRAGMA journal_mode"), Names{"wal"});
  EXPECT_EQ(integer(db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(integer(db, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(integer(db, "PRAGMA foreign_keys"), 1);
}

TEST(Migrations, FileAtVersion3GetsOnlyTheRest) {
  TempDir dir;
  const std::string path = dir.file("reader.db");
  {
    Connection db = open_ok(path);
    ASSERT_TRUE(run_migrations(db, migration_sql().first(3)).ok());
    EXPECT_EQ(*db.user_version(), 3);
    // Eight tables from migration 1, plus notes and saved_sentences: ten.
    EXPECT_EQ(names_of(db, "table").size(), 10u);
  }
  LogCapture log("zorvane_lib=info");
  Connection db = open_ok(path);
  ASSERT_TRUE(run_migrations(db).ok());
  EXPECT_EQ(migration_versions(log), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(*db.user_version(), 6);

  TempDir fresh_dir;
  Connection fresh = open_ok(fresh_dir.file("reader.db"));
  ASSERT_TRUE(run_migrations(fresh).ok());
  // Stepwise and fresh paths must leave the same objects with the same SQL text.
  EXPECT_EQ(schema(db), schema(fresh));
}

TEST(Migrations, CompleteOrNewerFileIsLeftAlone) {
  // 6 equals the number of migrations and 9 lies past it; both return before any transaction.
  for (int version : {6, 9}) {
    SCOPED_TRACE(version);
    TempDir dir;
    const std::string path = dir.file("reader.db");
    {
      Connection db = open_ok(path);
      ASSERT_TRUE(run_migrations(db).ok());
      ASSERT_TRUE(db.set_user_version(version).ok());
    }
    Connection db = open_ok(path);
    const Names before = schema(db);
    LogCapture log("zorvane_lib=info");
    ASSERT_TRUE(run_migrations(db).ok());
    EXPECT_EQ(schema(db), before);
    EXPECT_EQ(*db.user_version(), version);
    EXPECT_TRUE(migration_versions(log).empty());
    EXPECT_EQ(integer(db, "PRAGMA foreign_keys"), 1);
  }
}

TEST(Migrations, NegativeVersionIsRefused) {
  TempDir dir;
  Connection db = open_ok(dir.file("reader.db"));
  ASSERT_TRUE(db.set_user_version(-1).ok());
  auto r = run_migrations(db);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("-1"), std::string::npos) << r.error().message;
  // The version check fails before the first migration, so no table is made and the version stays.
  EXPECT_TRUE(names_of(db, "table").empty());
  EXPECT_EQ(*db.user_version(), -1);
}

// A migration that fails part-way leaves nothing of itself; those before it stay.
TEST(Migrations, FailedMigrationIsRolledBack) {
  struct Case {
    int failing;       // 1-based
    const char* gone;  // a query that finds something the failing migration made, 0 rows now
  };
  const Case cases[] = {
      {3, "SELECT name FROM sqlite_master WHERE name LIKE '%saved_sentences%'"},
      {4,
       "SELECT name FROM pragma_table_info('documents') WHERE name = 'source_url' UNION ALL "
       "SELECT name FROM sqlite_master WHERE name = 'idx_documents_source_url'"},
      {5,
       "SELECT name FROM pragma_table_info('documents') WHERE name = 'sync_enabled' UNION ALL "
       "SELECT name FROM sqlite_master WHERE name LIKE 'sync_%'"},
      {6,
       "SELECT name FROM pragma_table_info('documents') WHERE name LIKE 'folder_%' UNION ALL "
       "SELECT name FROM sqlite_master WHERE name IN ('folders', 'sync_book_folder')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    std::vector<std::string> texts_owned(migration_sql().begin(), migration_sql().end());
    // The bad INSERT comes after the migration's own statements, so those have run when it fails
    // and only the rollback can remove them.
    texts_owned[c.failing - 1] += "\nINSERT INTO no_such_table VALUES (1);";
    // The views point into texts_owned, which has to outlive the run below.
    const std::vector<std::string_view> migrations(texts_owned.begin(), texts_owned.end());

    TempDir dir;
    Connection db = open_ok(dir.file("reader.db"));
    LogCapture log("zorvane_lib=info");
    auto r = run_migrations(db, migrations);
    ASSERT_FALSE(r.ok());
    // The error is SQLite's own, passed through unchanged.
    EXPECT_EQ(r.error(), (SqliteError{SQLITE_ERROR, "no such table: no_such_table"}));
    // Failing migration 4, say, leaves version 3 and three log lines.
    EXPECT_EQ(*db.user_version(), c.failing - 1);
    EXPECT_EQ(migration_versions(log).size(), static_cast<std::size_t>(c.failing - 1));
    EXPECT_TRUE(texts(db, c.gone).empty());
    // Autocommit mode means the failed transaction was not left open.
    EXPECT_TRUE(sqlite3_get_autocommit(db.handle()));
    EXPECT_FALSE(names_of(db, "table").empty());

    // The next start continues from the last committed migration.
    ASSERT_TRUE(run_migrations(db).ok());
    EXPECT_EQ(*db.user_version(), 6);
  }
}

}  // namespace
}  // namespace zorvane::database
