/*
 * Tests the SQLite wrapper's Connection, Statement and Transaction against a real database file in
 * a temporary directory. The tests cover values that are bound and then read back, error codes and
 * messages, batch exec, rowid, change counts and user_version, reuse of a prepared statement, and
 * the transaction guard's commit, rollback and destructor. Each test gets a fresh file that holds
 * table t, and most of them assert on SQLite's own codes and message texts.
 */
#include "native/database/sqlite.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "native/database/test_db.hpp"

namespace zorvane::database {
namespace {

using test_support::exec_ok;
using test_support::integer;
using test_support::TempDir;
using test_support::texts;

class SqliteTest : public ::testing::Test {
 protected:
  // SetUp runs after the member initializers, so db_ is already open here. Column v has no
  // declared type, so SQLite keeps each bound value's own storage class, and typeof(v) below shows
  // that class.
  void SetUp() override { exec_ok(db_, "CREATE TABLE t (k TEXT NOT NULL UNIQUE, v)"); }

  TempDir dir_;
  // Members are built in declaration order, so dir_ exists before the file inside it is opened.
  Connection db_ = test_support::open_ok(dir_.file("t.db"));
};

TEST_F(SqliteTest, BoundValuesReadBackUnchanged) {
  struct Case {
    const char* name;
    std::function<void(Statement&)> bind;  // binds parameter 2
    const char* type;
    std::string text;
  };
  using namespace std::string_literals;
  // Each case's name is also its row key k, so two cases may not share a name; the UNIQUE column
  // would reject the second insert.
  const Case cases[] = {
      {"int64 max", [](Statement& s) { s.bind(2, std::numeric_limits<std::int64_t>::max()); },
       "integer", "9223372036854775807"},
      {"int64 min", [](Statement& s) { s.bind(2, std::numeric_limits<std::int64_t>::min()); },
       "integer", "-9223372036854775808"},
      {"int", [](Statement& s) { s.bind(2, 7); }, "integer", "7"},
      {"double", [](Statement& s) { s.bind(2, 0.25); }, "real", "0.25"},
      {"utf-8 text with a NUL", [](Statement& s) { s.bind(2, "\xC3\xA4\0b"s); }, "text",
       "\xC3\xA4\0b"s},
      // A default string_view has no data pointer; it must still be '' and not NULL.
      {"empty string_view", [](Statement& s) { s.bind(2, std::string_view()); }, "text", ""},
      {"optional text", [](Statement& s) { s.bind(2, std::optional<std::string>("x")); }, "text",
       "x"},
      {"optional int", [](Statement& s) { s.bind(2, std::optional<int>(5)); }, "integer", "5"},
      {"empty optional", [](Statement& s) { s.bind(2, std::optional<std::string>()); }, "null", ""},
      {"nullopt", [](Statement& s) { s.bind(2, std::nullopt); }, "null", ""},
      {"null", [](Statement& s) { s.bind_null(2); }, "null", ""},
  };
  auto insert = *db_.prepare("INSERT INTO t (k, v) VALUES (?1, ?2)");
  for (const Case& c : cases) {
    // The reset lets the statement that just ran be stepped again, and both parameters are bound
    // afresh on every pass.
    insert.reset();
    insert.bind(1, c.name);
    c.bind(insert);
    ASSERT_TRUE(insert.run().ok()) << c.name;
  }
  auto select = *db_.prepare("SELECT typeof(v), v FROM t WHERE k = ?1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // There is no reset before binding here; this relies on query_one leaving the statement reset,
    // as QueryOneResetsAndStatementRunsAgain checks.
    select.bind(1, c.name);
    auto row = select.query_one([](Statement& r) {
      return std::make_tuple(r.column_text(0), r.column_text(1), r.column_optional_text(1),
                             r.column_is_null(1));
    });
    ASSERT_TRUE(row.ok() && row->has_value());
    // row is a DbResult holding an optional tuple, so two dereferences reach the values.
    const auto& [type, text, optional_text, is_null] = **row;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(text, c.text);
    // A NULL reads back through column_text as "" (the "null" cases expect ""). Only is_null and
    // optional_text tell NULL apart from the empty text of the "empty string_view" case.
    EXPECT_EQ(is_null, type == "null");
    EXPECT_EQ(optional_text.has_value(), !is_null);
  }
}

TEST_F(SqliteTest, NumericColumnsAndOptionalInteger) {
  exec_ok(db_, "INSERT INTO t VALUES ('a', 42), ('b', NULL), ('c', 1.5)");
  // Ordering by k gives the rows a = 42, b = NULL, c = 1.5.
  auto st = *db_.prepare("SELECT v FROM t ORDER BY k");
  auto rows = st.query_all([](Statement& r) {
    return std::make_tuple(r.column_int64(0), r.column_double(0), r.column_optional_int64(0));
  });
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0], std::make_tuple(std::int64_t{42}, 42.0, std::optional<std::int64_t>(42)));
  // A NULL column reads as 0 and 0.0 through the plain getters; only the optional getter reports
  // it as missing.
  EXPECT_EQ((*rows)[1], std::make_tuple(std::int64_t{0}, 0.0, std::optional<std::int64_t>()));
  EXPECT_EQ(std::get<1>((*rows)[2]), 1.5);
}

TEST_F(SqliteTest, FailuresCarryExtendedCodeAndSqliteMessage) {
  // This row makes the first case collide with the UNIQUE key.
  exec_ok(db_, "INSERT INTO t VALUES ('dup', 1)");
  struct Case {
    const char* sql;
    std::function<void(Statement&)> bind;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"INSERT INTO t VALUES (?1, 2)", [](Statement& s) { s.bind(1, "dup"); },
       SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.k"},
      {"INSERT INTO t VALUES (?1, 2)", [](Statement& s) { s.bind_null(1); },
       SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: t.k"},
      // The bad index is reported by step, and nothing is run.
      {"INSERT INTO t VALUES ('new', ?1)", [](Statement& s) { s.bind(1, 1).bind(3, 2); },
       SQLITE_RANGE, "column index out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto st = *db_.prepare(c.sql);
    c.bind(st);
    auto r = st.step();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (SqliteError{c.code, c.message}));
  }
  // A count of 1 shows that none of the three failed steps inserted a row.
  EXPECT_EQ(integer(db_, "SELECT count(*) FROM t"), 1);

  auto bad = db_.prepare("SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), (SqliteError{SQLITE_ERROR, "near \"SELEC\": syntax error"}));
  // A source with only a comment compiles to no statement, and prepare reports this as
  // SQLITE_MISUSE.
  EXPECT_EQ(db_.prepare("  -- nothing\n").error().code, SQLITE_MISUSE);
}

TEST_F(SqliteTest, OpenFailureNamesTheCause) {
  // The parent folders are never created, so the open fails with CANTOPEN.
  auto db = Connection::open(dir_.file("missing/folder/x.db"));
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), (SqliteError{SQLITE_CANTOPEN, "unable to open database file"}));
}

TEST_F(SqliteTest, ExecRunsBatchAndStopsAtFirstFailure) {
  // One exec call runs several statements, including a SELECT and a trailing comment.
  exec_ok(db_, "CREATE TABLE a (x);\n INSERT INTO a VALUES (1); SELECT * FROM a; -- done\n");
  auto r = db_.exec("CREATE TABLE b (x); INSERT INTO nope VALUES (1); CREATE TABLE c (x);");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (SqliteError{SQLITE_ERROR, "no such table: nope"}));
  // exec has no implicit rollback: b, created before the failing statement, stays, while c after
  // it never runs.
  EXPECT_EQ(texts(db_, "SELECT name FROM sqlite_master WHERE name IN ('a', 'b', 'c') ORDER BY 1"),
            (std::vector<std::string>{"a", "b"}));
}

TEST_F(SqliteTest, RowidChangesAndUserVersion) {
  exec_ok(db_, "INSERT INTO t VALUES ('a', 1), ('b', 1), ('c', 2)");
  // Rowids start at 1 in the empty table, so the third row of one INSERT gets rowid 3.
  EXPECT_EQ(db_.last_insert_rowid(), 3);
  exec_ok(db_, "UPDATE t SET v = 0 WHERE v = 1");
  // changes() counts only the last statement's rows: 'a' and 'b' had v = 1, so the count is 2.
  EXPECT_EQ(db_.changes(), 2);

  EXPECT_EQ(*db_.user_version(), 0);
  // user_version is a signed number, so a negative value round-trips.
  ASSERT_TRUE(db_.set_user_version(-4).ok());
  EXPECT_EQ(*db_.user_version(), -4);
}

TEST_F(SqliteTest, QueryOneResetsAndStatementRunsAgain) {
  exec_ok(db_, "INSERT INTO t VALUES ('a', 1), ('b', 2), ('c', 2)");
  auto st = *db_.prepare("SELECT k FROM t WHERE v = ?1 ORDER BY k");
  auto read = [](Statement& r) { return r.column_text(0); };

  st.bind(1, 2);
  // query_one reads only the first matching row ("b") of two.
  EXPECT_EQ(*st.query_one(read), std::optional<std::string>("b"));
  // No read left open half-way through the rows.
  EXPECT_FALSE(sqlite3_stmt_busy(st.handle()));
  EXPECT_EQ(*st.query_all(read), (std::vector<std::string>{"b", "c"}));

  // The reset comes before the new binding, so the statement is no longer in its stepped state.
  st.reset();
  st.bind(1, 9);
  // With no row for v = 9, query_one gives nullopt and query_all gives an empty list.
  EXPECT_EQ(*st.query_one(read), std::nullopt);
  EXPECT_TRUE(st.query_all(read)->empty());
}

TEST_F(SqliteTest, TransactionCommitsOrRollsBack) {
  {
    // This guard is destroyed without a commit, so its insert of 'abandoned' is rolled back.
    auto tx = *Transaction::begin(db_);
    exec_ok(db_, "INSERT INTO t VALUES ('abandoned', 1)");
  }
  {
    auto tx = *Transaction::begin(db_);
    exec_ok(db_, "INSERT INTO t VALUES ('kept', 1)");
    ASSERT_TRUE(tx.commit().ok());
    // Once committed, the guard refuses a second commit with SQLITE_MISUSE.
    EXPECT_EQ(tx.commit().error().code, SQLITE_MISUSE);
  }
  {
    auto tx = *Transaction::begin(db_);
    exec_ok(db_, "INSERT INTO t VALUES ('undone', 1)");
    ASSERT_TRUE(tx.rollback().ok());
    EXPECT_TRUE(sqlite3_get_autocommit(db_.handle()));
    EXPECT_EQ(tx.rollback().error().code, SQLITE_MISUSE);
  }
  EXPECT_EQ(texts(db_, "SELECT k FROM t"), std::vector<std::string>{"kept"});
  EXPECT_TRUE(sqlite3_get_autocommit(db_.handle()));
}

// A COMMIT that fails leaves the transaction open; the guard must still end it.
TEST_F(SqliteTest, TransactionWhoseCommitFailsIsRolledBack) {
  // The deferred foreign key is checked only at COMMIT, so the orphan child row with p = 7 is
  // accepted until then.
  exec_ok(db_,
          "PRAGMA foreign_keys = ON;"
          "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
          "CREATE TABLE child (p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
  {
    auto tx = *Transaction::begin(db_);
    exec_ok(db_, "INSERT INTO child VALUES (7); INSERT INTO t VALUES ('x', 1)");
    auto r = tx.commit();
    ASSERT_FALSE(r.ok());
    // SQLite leaves the transaction open after this failed COMMIT; the guard's destructor at the
    // end of the scope must roll it back.
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
  }
  EXPECT_TRUE(sqlite3_get_autocommit(db_.handle()));
  EXPECT_EQ(integer(db_, "SELECT count(*) FROM child"), 0);
  EXPECT_EQ(integer(db_, "SELECT count(*) FROM t"), 0);
  // A new begin works only because no transaction is still open.
  EXPECT_TRUE(Transaction::begin(db_).ok());
}

}  // namespace
}  // namespace zorvane::database
