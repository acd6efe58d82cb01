#include "native/database/sqlite.hpp"

#include <climits>

namespace zorvane::database {
namespace {

// Read at once: the next call on the connection overwrites the message.
SqliteError error_of(sqlite3* db, int rc) {
  if (!db) return SqliteError{rc, sqlite3_errstr(rc)};
  return SqliteError{rc, sqlite3_errmsg(db), sqlite3_system_errno(db)};
}

DbResult<void> check_length(std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return base::err(SqliteError{SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG)});
  }
  return {};
}

}  // namespace

// --- Statement

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::check_bind(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error_of(sqlite3_db_handle(stmt_), rc);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Statement& Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Statement& Statement::bind(int index, std::string_view value) {
  // A null data pointer would bind NULL, but an empty view is the empty text. The 64-bit
  // call refuses a size above INT_MAX instead of truncating it.
  const char* data = value.data() ? value.data() : "";
  return check_bind(
      sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

DbResult<Step> Statement::step() {
  if (bind_error_) return base::err(*bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  return base::err(error_of(sqlite3_db_handle(stmt_), rc));
}

DbResult<void> Statement::run() {
  for (;;) {
    const Step s = ZV_TRY(step());
    if (s == Step::Done) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  bind_error_.reset();
}

std::int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::column_text(int col) const {
  // Text before bytes: the byte count is of the converted text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int size = sqlite3_column_bytes(stmt_, col);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Statement::column_optional_text(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_text(col);
}

std::optional<std::int64_t> Statement::column_optional_int64(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_int64(col);
}

bool Statement::column_is_null(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

// --- Connection

DbResult<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection db(raw);  // closes the handle on every path below
  if (rc != SQLITE_OK) {
    SqliteError e = error_of(raw, rc);
    if (raw) e.code = sqlite3_extended_errcode(raw);
    return base::err(std::move(e));
  }
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// close_v2: a statement still alive keeps the handle until it is finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

DbResult<void> Connection::busy_timeout(int ms) {
  const int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return base::err(error_of(db_, rc));
  return {};
}

DbResult<void> Connection::exec(std::string_view sql) {
  ZV_CHECK(check_length(sql));
  // One terminated copy, read to its NUL: given a length, SQLite would copy the
  // rest of the script for every statement.
  const std::string script(sql);
  const char* rest = script.c_str();
  const char* const end = rest + script.size();
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, rest, -1, &raw, &tail);
    if (rc != SQLITE_OK) return base::err(error_of(db_, rc));
    if (!raw) break;  // only white space or comments were left
    rest = tail;
    ZV_CHECK(Statement(raw).run());
  }
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  ZV_CHECK(check_length(sql));
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) return base::err(error_of(db_, rc));
  if (!raw) return base::err(SqliteError{SQLITE_MISUSE, "no SQL statement to prepare"});
  return Statement(raw);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

DbResult<int> Connection::user_version() {
  auto st = ZV_TRY(prepare("PRAGMA user_version"));
  auto version = ZV_TRY(st.query_one([](Statement& row) { return row.column_int64(0); }));
  // The pragma always answers one row; a missing one would be a broken SQLite.
  if (!version) return base::err(SqliteError{SQLITE_ERROR, "PRAGMA user_version gave no row"});
  return static_cast<int>(*version);
}

DbResult<void> Connection::set_user_version(int version) {
  // A pragma takes no parameters; an int is safe to write into the text.
  return exec("PRAGMA user_version = " + std::to_string(version));
}

// --- Transaction

DbResult<Transaction> Transaction::begin(Connection& db, Lock lock) {
  ZV_CHECK(db.exec(lock == Lock::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&db);
}

Transaction::~Transaction() {
  // SQLite ends the transaction itself after some failures; then there is nothing to undo.
  if (db_ && !sqlite3_get_autocommit(db_->handle())) {
    (void)db_->exec("ROLLBACK");
  }
}

DbResult<void> Transaction::rollback() {
  if (!db_) return base::err(SqliteError{SQLITE_MISUSE, "transaction already ended"});
  Connection* db = std::exchange(db_, nullptr);
  if (sqlite3_get_autocommit(db->handle())) return {};
  return db->exec("ROLLBACK");
}

DbResult<void> Transaction::commit() {
  if (!db_) return base::err(SqliteError{SQLITE_MISUSE, "transaction already ended"});
  ZV_CHECK(db_->exec("COMMIT"));
  db_ = nullptr;
  return {};
}

}  // namespace zorvane::database
