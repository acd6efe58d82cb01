#include "native/database/open.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "native/database/test_db.hpp"

namespace zorvane::database {
namespace {

using test_support::TempDir;

unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(OpenDatabase, TheFileAndItsJournalsArePrivate) {
  TempDir dir;
  const std::string path = dir.file("reader.db");
  const mode_t old_mask = ::umask(0);  // only the modes the program asks for
  auto db = open_database(path);
  ::umask(old_mask);
  ASSERT_TRUE(db.ok()) << db.error().message;
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path + "-wal"), 0600u);
  EXPECT_EQ(mode_of(path + "-shm"), 0600u);
}

TEST(OpenDatabase, AnExistingFileKeepsItsMode) {
  TempDir dir;
  const std::string path = dir.file("reader.db");
  ASSERT_TRUE(open_database(path).ok());
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(open_database(path).ok());
  EXPECT_EQ(mode_of(path), 0640u);
}

// SQLite's error log while it lives: a failed statement logs "statement aborts at …" with
// its text. SQLite takes a log only while it is shut down, so no connection may be open at
// either end.
class SqliteErrorLog {
 public:
  SqliteErrorLog() { restart(&SqliteErrorLog::record, this); }
  ~SqliteErrorLog() { restart(nullptr, nullptr); }
  SqliteErrorLog(const SqliteErrorLog&) = delete;
  SqliteErrorLog& operator=(const SqliteErrorLog&) = delete;

  // True once a line with this primary code and text has been logged; false after 30 s.
  bool wait_for(int code, std::string_view text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::ranges::any_of(lines_, [&](const auto& line) {
        return (line.first & 0xff) == code && line.second.find(text) != std::string::npos;
      });
    });
  }

 private:
  static void record(void* self, int code, const char* message) {
    auto& log = *static_cast<SqliteErrorLog*>(self);
    {
      std::lock_guard lock(log.mutex_);
      log.lines_.emplace_back(code, message);
    }
    log.changed_.notify_all();
  }
  static void restart(void (*log)(void*, int, const char*), void* self) {
    sqlite3_shutdown();
    EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_LOG, log, self), SQLITE_OK);
    EXPECT_EQ(sqlite3_initialize(), SQLITE_OK);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, std::string>> lines_;
};

// Apps started side by side on a new data folder: one holds the write lock while another asks
// for WAL, a switch SQLite refuses at once instead of waiting. The second must wait its turn.
// The writer lets go only once the opener's switch has been refused.
TEST(OpenDatabase, ANewFileSwitchedToWalBesideAWriterWaitsForIt) {
  TempDir dir;
  const std::string path = dir.file("reader.db");
  SqliteErrorLog errors;
  DbResult<Connection> opened = base::err(SqliteError{});
  {
    auto writer = Connection::open(path);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    // As an app's own connection: its commit waits out the opener's brief read lock.
    ASSERT_TRUE(writer->busy_timeout(kBusyTimeoutMs).ok());
    ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE").ok());

    std::thread second([&] { opened = open_database(path); });
    const bool refused = errors.wait_for(SQLITE_BUSY, "PRAGMA journal_mode = WAL");
    const bool committed = writer->exec("COMMIT").ok();
    second.join();
    ASSERT_TRUE(committed);
    ASSERT_TRUE(refused);
  }

  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto mode = opened->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.ok());
  const auto text = mode->query_one([](Statement& row) { return row.column_text(0); });
  ASSERT_TRUE(text.ok() && text->has_value());
  EXPECT_EQ(**text, "wal");
}

TEST(OpenDatabase, StartFailuresAreNamedForTheReader) {
  const std::string file = "/data/reader.db";
  // Plain fields: GCC 12 at -O3 takes a table of nested strings for uninitialised.
  struct Case {
    int code;
    const char* sqlite_message;
    int system_errno;
    const char* message;
  };
  const Case cases[] = {
      {SQLITE_NOTADB, "file is not a database", 0,
       "the library file /data/reader.db is damaged or is not a Zorvane library, so it cannot be "
       "read. It was left as it is: move it elsewhere to start with an empty library, or put back "
       "a copy from a backup (file is not a database)"},
      {SQLITE_CORRUPT, "malformed database schema (documents)", 0,
       "the library file /data/reader.db is damaged or is not a Zorvane library, so it cannot be "
       "read. It was left as it is: move it elsewhere to start with an empty library, or put back "
       "a copy from a backup (malformed database schema (documents))"},
      {SQLITE_FULL, "database or disk is full", 0,
       "the disk that holds /data/reader.db is full. Free some space and start Zorvane again "
       "(database or disk is full)"},
      {SQLITE_IOERR_SHMSIZE, "disk I/O error", ENOSPC,
       "the disk that holds /data/reader.db is full. Free some space and start Zorvane again "
       "(disk I/O error)"},
      {SQLITE_IOERR_WRITE, "disk I/O error", EIO, "disk I/O error"},
      {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: x.y", ENOSPC,
       "UNIQUE constraint failed: x.y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sqlite_message);
    const AppError e = open_error({c.code, c.sqlite_message, c.system_errno}, file);
    EXPECT_EQ(app_error_message(e), "Database error: " + std::string(c.message));
  }
}

}  // namespace
}  // namespace zorvane::database
