#pragma once
// A thin RAII layer over the SQLite C API. Errors are values: every fallible call returns a
// DbResult carrying SQLite's extended result code and its message.
//
//   auto db = ZV_TRY(Connection::open(path));
//   auto st = ZV_TRY(db.prepare("SELECT title FROM documents WHERE id = ?1"));
//   st.bind(1, id);
//   std::optional<std::string> title =
//       ZV_TRY(st.query_one([](Statement& row) { return row.column_text(0); }));
//
// A connection opened with the default flags has no mutex of its own: its owner serialises
// every use, statements and transactions included. A Statement or Transaction must not
// outlive the Connection it came from.
#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace zorvane::database {

struct SqliteError {
  int code = SQLITE_ERROR;  // extended result code
  std::string message;      // sqlite3_errmsg, or sqlite3_errstr where there is no connection
  int system_errno = 0;     // the operating system's error behind an I/O failure, or 0
  // The system error is context, set by whatever call failed last; equal errors say the same.
  bool operator==(const SqliteError& o) const { return code == o.code && message == o.message; }
};

template <class T>
using DbResult = base::Result<T, SqliteError>;

enum class Step : std::uint8_t { Row, Done };

class Statement {
 public:
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::move(other.bind_error_)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters by 1-based index. Text is copied by SQLite. A failed bind is kept and returned
  // by the next step(), so a run of binds needs no checks of its own.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind_null(int index);
  template <std::integral I>
  Statement& bind(int index, I value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, std::nullopt_t) { return bind_null(index); }
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // One step: Row when a row is ready to be read, Done at the end.
  DbResult<Step> step();
  // Steps to the end, dropping any rows (INSERT, UPDATE, DELETE).
  DbResult<void> run();
  // Makes the statement ready to run again; bindings stay. Clears a kept bind failure.
  void reset();

  // Columns of the current row by 0-based index. Text of a NULL column reads as "".
  std::int64_t column_int64(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;
  std::optional<std::string> column_optional_text(int col) const;
  std::optional<std::int64_t> column_optional_int64(int col) const;
  bool column_is_null(int col) const;

  // The first row read by `read(Statement&)`, or nullopt when there is none. The statement is
  // reset afterwards so it holds no read lock.
  template <class F>
  DbResult<std::optional<std::invoke_result_t<F&, Statement&>>> query_one(F&& read);
  // Every row, each read by `read(Statement&)`.
  template <class F>
  DbResult<std::vector<std::invoke_result_t<F&, Statement&>>> query_all(F&& read);

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement& check_bind(int rc);

  sqlite3_stmt* stmt_;
  std::optional<SqliteError> bind_error_;
};

class Connection {
 public:
  static constexpr int kOpenFlags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

  // Opens `path` with extended result codes on.
  static DbResult<Connection> open(const std::string& path, int flags = kOpenFlags);

  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  DbResult<void> busy_timeout(int ms);
  // Runs every statement of `sql` in order, stopping at the first failure (earlier statements
  // keep their effect unless a transaction surrounds them). Rows are dropped.
  DbResult<void> exec(std::string_view sql);
  // Compiles the first statement of `sql`.
  DbResult<Statement> prepare(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the latest INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  DbResult<int> user_version();
  DbResult<void> set_user_version(int version);

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// BEGIN … COMMIT. A transaction still open when its guard goes (not committed, or its COMMIT
// failed) is rolled back.
class Transaction {
 public:
  // Deferred takes the write lock at the first write. Immediate takes it at once (waiting out
  // the busy time-out), so a read-then-write sees what another process committed first;
  // a deferred one that read first would fail its write with SQLITE_BUSY_SNAPSHOT instead.
  enum class Lock { Deferred, Immediate };
  static DbResult<Transaction> begin(Connection& db, Lock lock = Lock::Deferred);

  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  DbResult<void> commit();
  // Ends the transaction now, for callers that report a failed ROLLBACK. The transaction
  // counts as ended either way; SQLite may already have ended it after some failures.
  DbResult<void> rollback();

 private:
  explicit Transaction(Connection* db) : db_(db) {}
  Connection* db_;  // null once committed or moved from
};

template <class F>
DbResult<std::optional<std::invoke_result_t<F&, Statement&>>> Statement::query_one(F&& read) {
  using T = std::invoke_result_t<F&, Statement&>;
  auto step_result = step();
  if (!step_result) return base::err(std::move(step_result).error());
  if (*step_result == Step::Done) return std::optional<T>();
  std::optional<T> value(read(*this));
  reset();
  return value;
}

template <class F>
DbResult<std::vector<std::invoke_result_t<F&, Statement&>>> Statement::query_all(F&& read) {
  std::vector<std::invoke_result_t<F&, Statement&>> rows;
  for (;;) {
    auto step_result = step();
    if (!step_result) return base::err(std::move(step_result).error());
    if (*step_result == Step::Done) return rows;
    rows.push_back(read(*this));
  }
}

}  // namespace zorvane::database
