// Processes of the app started side by side on one data folder, as a desktop starts them when
// the reader opens several books at once: each must answer as if it had been alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_strict.hpp"
#include "native/database/sqlite.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/zorvane_cmd.hpp"

namespace zorvane {
namespace {

using test_support::ProcessResult;

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The value of the one result line.
base::Json result_of(const ProcessResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  auto parsed = base::parse_json_strict(r.out);
  EXPECT_TRUE(parsed.ok()) << r.out << r.err;
  return parsed.ok() ? (*parsed)["ok"] : base::Json();
}

// Every process answered, and all about the same record (the id at `id_pointer`).
std::vector<base::Json> answers_about_one_record(const std::vector<ProcessResult>& results,
                                                 const std::string& id_pointer) {
  std::vector<base::Json> answers;
  for (const auto& r : results) answers.push_back(result_of(r));
  const base::Json::json_pointer id(id_pointer);
  for (const auto& a : answers) {
    EXPECT_TRUE(a.contains(id)) << a;
    if (a.contains(id)) {
      EXPECT_EQ(a[id], answers.front().value(id, base::Json()));
    }
  }
  return answers;
}

std::int64_t count_rows(const test_support::ZorvaneCmdRunner& cmd, const std::string& sql) {
  auto db = database::Connection::open(cmd.database_path().string());
  EXPECT_TRUE(db.ok());
  if (!db) return -1;
  auto st = db->prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  if (!st) return -1;
  auto n = st->query_one([](database::Statement& row) { return row.column_int64(0); });
  return n && *n ? **n : -1;
}

TEST(SideBySide, TwentyStartsOnANewDataFolderAllSucceedAndMigrateOnce) {
  test_support::ZorvaneCmdRunner cmd;
  const auto results =
      cmd.run_side_by_side(std::vector<std::vector<std::string>>(20, {"get_settings"}));
  std::string all_logs;
  for (const auto& r : results) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    all_logs += r.err;
  }
  for (int version = 1; version <= 6; ++version) {
    EXPECT_EQ(count_of(all_logs, "applied database migration version=" + std::to_string(version)),
              1u)
        << version;
  }
  EXPECT_EQ(count_rows(cmd, "PRAGMA user_version"), 6);
}

TEST(SideBySide, TenRegistrationsOfOneNewFileMakeOneBook) {
  test_support::ZorvaneCmdRunner cmd;
  const auto path = cmd.dir() / "Shared Book.pdf";
  test_support::pdf::write(path, test_support::pdf::text_document({"One page"}));
  const std::string args = base::Json({{"path", path.string()}}).dump();

  const auto results =
      cmd.run_side_by_side(std::vector<std::vector<std::string>>(10, {"open_document", args}));
  for (const auto& opened : answers_about_one_record(results, "/document/id")) {
    EXPECT_EQ(opened["document"]["fileName"], "Shared Book.pdf");
  }
  EXPECT_EQ(count_rows(cmd, "SELECT count(*) FROM documents"), 1);
}

TEST(SideBySide, TwentySavesOfOneWordMakeOneEntryWithOneContext) {
  test_support::ZorvaneCmdRunner cmd;
  const std::string args =
      R"({"entry":{"language":"de","surfaceForm":"Haus","translation":"house",)"
      R"("sentence":"Das Haus ist alt."}})";
  const auto results =
      cmd.run_side_by_side(std::vector<std::vector<std::string>>(20, {"save_vocabulary", args}));
  for (const auto& entry : answers_about_one_record(results, "/id")) {
    EXPECT_EQ(entry["contexts"].size(), 1u);
  }
  EXPECT_EQ(count_rows(cmd, "SELECT count(*) FROM vocabulary"), 1);
  EXPECT_EQ(count_rows(cmd, "SELECT count(*) FROM vocabulary_context"), 1);
}

}  // namespace
}  // namespace zorvane
