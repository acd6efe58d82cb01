#include "native/database/open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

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

// Apps started side by side on a new data folder: one holds the write lock while another asks
// for WAL, a switch SQLite refuses at once instead of waiting. The second must wait its turn.
TEST(OpenDatabase, ANewFileSwitchedToWalBesideAWriterWaitsForIt) {
  TempDir dir;
  const std::string path = dir.file("reader.db");
  auto writer = Connection::open(path);
  ASSERT_TRUE(writer.ok()) << writer.error().message;
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE").ok());

  DbResult<Connection> opened = base::err(SqliteError{});
  std::thread second([&] { opened = open_database(path); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(writer->exec("COMMIT").ok());
  second.join();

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
