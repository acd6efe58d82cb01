#pragma once
// Test helpers of the database tests: short queries and the migration log lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "native/database/sqlite.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::test_support {

using database::Connection;
using database::Statement;

// The `version` field of every "applied database migration" line, in order; a line that
// does not have exactly the expected form adds a failure.
inline std::vector<int> migration_versions(const LogCapture& log) {
  static constexpr std::string_view kBody =
      "  INFO zorvane_lib::database: applied database migration version=";
  std::vector<int> versions;
  for (const std::string& body : log.bodies()) {
    if (body.find("applied database migration") == std::string::npos) continue;
    if (!body.starts_with(kBody)) {
      ADD_FAILURE() << "unexpected log line: " << body;
      continue;
    }
    versions.push_back(std::stoi(body.substr(kBody.size())));
  }
  return versions;
}

// Runs `sql` and fails the test on an error.
inline void exec_ok(Connection& db, std::string_view sql) {
  auto r = db.exec(sql);
  ASSERT_TRUE(r.ok()) << sql << "\n-> " << r.error().message;
}

// The first column of every row of `sql` as text.
inline std::vector<std::string> texts(Connection& db, std::string_view sql) {
  auto st = db.prepare(sql);
  if (!st) {
    ADD_FAILURE() << sql << "\n-> " << st.error().message;
    return {};
  }
  auto rows = st->query_all([](Statement& row) { return row.column_text(0); });
  if (!rows) {
    ADD_FAILURE() << sql << "\n-> " << rows.error().message;
    return {};
  }
  return *rows;
}

// The first column of the first row of `sql` as an integer (-999 when there is none).
inline std::int64_t integer(Connection& db, std::string_view sql) {
  auto st = db.prepare(sql);
  if (!st) {
    ADD_FAILURE() << sql << "\n-> " << st.error().message;
    return -999;
  }
  auto value = st->query_one([](Statement& row) { return row.column_int64(0); });
  if (!value || !*value) {
    ADD_FAILURE() << sql << " gave no value";
    return -999;
  }
  return **value;
}

inline Connection open_ok(const std::string& path) {
  auto db = Connection::open(path);
  if (!db) {
    ADD_FAILURE() << "open " << path << ": " << db.error().message;
    return std::move(*Connection::open(":memory:"));
  }
  return std::move(*db);
}

}  // namespace zorvane::test_support
