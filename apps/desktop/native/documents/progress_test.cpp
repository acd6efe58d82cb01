/*
 * Tests the reading position end to end: clamping, strict JSON reading with exact complaints, the
 * member writer, and storage through a headless shell's database. The storage tests add a
 * documents row for "doc" first, since reading_progress rows need a parent book. They cover the
 * save path (clamp, stamp, update-or-insert), the sync outbox trigger, the foreign key and stored
 * values that do not fit the fields.
 */
#include "native/documents/progress.hpp"

#include <gtest/gtest.h>

#include "native/core/state.hpp"
#include "native/database/test_db.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::documents {
namespace {

using test_support::exec_ok;
using test_support::integer;
using test_support::texts;

// Every other field keeps its default: page 1, scroll 0, zoom 1, "continuous", rotation 0, no
// time.
ReadingProgress progress(std::string id = "doc") {
  ReadingProgress p;
  p.document_id = std::move(id);
  return p;
}

TEST(ReadingProgressClamp, BringsValuesIntoRange) {
  // Only page 0 changes; 500 shows there is no upper bound.
  const struct { std::uint32_t page, page_out; } pages[] = {{0, 1}, {1, 1}, {500, 500}};
  for (const auto& c : pages) {
    auto p = progress();
    p.page_number = c.page;
    EXPECT_EQ(clamp_reading_progress(p).page_number, c.page_out) << c.page;
  }
  // Scroll below 0 or above 1 is pinned to the nearest end.
  const struct { double in, out; } scrolls[] = {{-0.2, 0}, {1.7, 1}, {0.35, 0.35}};
  for (const auto& c : scrolls) {
    auto p = progress();
    p.scroll_fraction = c.in;
    EXPECT_EQ(clamp_reading_progress(p).scroll_fraction, c.out) << c.in;
  }
  // Zoom 0 and 0.05 rise to 0.1 and 12 falls to 8.
  const struct { double in, out; } zooms[] = {{0, 0.1}, {0.05, 0.1}, {12, 8}, {1.25, 1.25}};
  for (const auto& c : zooms) {
    auto p = progress();
    p.zoom = c.in;
    EXPECT_EQ(clamp_reading_progress(p).zoom, c.out) << c.in;
  }
  // Rotation is taken mod 360 into 0..359 without rounding to quarter turns, so 45 stays 45.
  // INT32_MIN gives -128 and then 232.
  const struct {
    std::int32_t in, out;
  } rotations[] = {{-90, 270}, {450, 90}, {720, 0},        {360, 0},
                   {45, 45},   {-360, 0}, {INT32_MIN, 232}};
  for (const auto& c : rotations) {
    auto p = progress();
    p.rotation = c.in;
    EXPECT_EQ(clamp_reading_progress(p).rotation, c.out) << c.in;
  }
}

TEST(ReadingProgressJson, ReadsTheFrontEndsRecord) {
  // Unknown keys such as "extra" are skipped wherever they stand, a negative rotation is read as
  // is, and null for updatedAt reads as none.
  auto r = read_reading_progress_json(base::Json::parse(
      R"({"documentId":"d","pageNumber":3,"scrollFraction":0,"zoom":1.5,"viewMode":"single",
          "rotation":-90,"extra":[1],"updatedAt":null})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->document_id, "d");
  EXPECT_EQ(r->page_number, 3u);
  EXPECT_EQ(r->scroll_fraction, 0.0);
  EXPECT_EQ(r->zoom, 1.5);
  EXPECT_EQ(r->view_mode, "single");
  EXPECT_EQ(r->rotation, -90);
  EXPECT_EQ(r->updated_at, std::nullopt);
}

TEST(ReadingProgressJson, RefusesWhatDoesNotFit) {
  // The shared tail of valid members; each case supplies the opening brace and a bad pageNumber,
  // or none at all.
  const std::string base =
      R"("documentId":"d","scrollFraction":0.5,"zoom":1,"viewMode":"continuous","rotation":0)";
  const struct {
    const char* json;
    const char* complaint;
  } cases[] = {
      {R"({"pageNumber":-1,)", "invalid value: -1 for `pageNumber`, expected u32"},
      {R"({"pageNumber":2.5,)", "invalid value: 2.5 for `pageNumber`, expected u32"},
      {R"({"pageNumber":4294967296,)", "expected u32"},
      {R"({"pageNumber":1e2,)", "expected u32"},
      {R"({"pageNumber":"1",)", "invalid type: string for `pageNumber`"},
      {R"({)", "missing field `pageNumber`"},
  };
  // Only fragments of the complaint are checked, along with the struct name that every complaint
  // ends with.
  for (const auto& c : cases) {
    auto r = read_reading_progress_json(base::Json::parse(std::string(c.json) + base + "}"));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_NE(r.error().find(c.complaint), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("struct ReadingProgress"), std::string::npos) << r.error();
  }
  // Refused in turn: a numeric id, a string scroll, a rotation one past i32 max, a fractional
  // rotation, a numeric updatedAt, a missing viewMode and the array form of the record.
  const char* others[] = {
      R"({"documentId":1,"pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":0})",
      R"({"documentId":"d","pageNumber":1,"scrollFraction":"0","zoom":1,"viewMode":"c","rotation":0})",
      R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":2147483648})",
      R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":0.5})",
      R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":0,"updatedAt":5})",
      R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"rotation":0})",
      R"(["d",1,0,1,"c",0,null])",
  };
  for (const char* json : others) {
    EXPECT_FALSE(read_reading_progress_json(base::Json::parse(json)).ok()) << json;
  }
  // The smallest i32 is accepted as a rotation, while one below it is refused further down.
  EXPECT_TRUE(read_reading_progress_json(
                  base::Json::parse(R"({"documentId":"d","pageNumber":1,"scrollFraction":0,)"
                                    R"("zoom":1,"viewMode":"c","rotation":-2147483648})"))
                  .ok());
}

TEST(ReadingProgressJson, ComplaintsNameTheFirstFieldInRecordOrder) {
  // Where several fields are wrong, the complaint names the first in key order: the string
  // scrollFraction is named before the string zoom and the text rotation.
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "invalid type: array, expected struct ReadingProgress"},
      {R"(null)", "invalid type: null, expected struct ReadingProgress"},
      {R"({})", "missing field `documentId` in struct ReadingProgress"},
      {R"({"documentId":null})",
       "invalid type: null for `documentId`, expected a string in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":true})",
       "invalid type: boolean for `pageNumber`, expected u32 in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":-3})",
       "invalid value: -3 for `pageNumber`, expected u32 in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1})",
       "missing field `scrollFraction` in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1,"scrollFraction":"0","zoom":"1","rotation":"x"})",
       "invalid type: string for `scrollFraction`, expected f64 in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":null,"rotation":"x"})",
       "invalid type: null for `zoom`, expected f64 in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":[],"rotation":"x"})",
       "invalid type: array for `viewMode`, expected a string in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c"})",
       "missing field `rotation` in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":{}})",
       "invalid type: object for `rotation`, expected i32 in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":-2147483649})",
       "invalid value: -2147483649 for `rotation`, expected i32 in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":1.5})",
       "invalid value: 1.5 for `rotation`, expected i32 in struct ReadingProgress"},
      {R"({"documentId":"d","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":0,"updatedAt":false})",
       "invalid type: boolean for `updatedAt`, expected a string or null in struct "
       "ReadingProgress"},
  };
  for (const auto& [json, complaint] : cases) {
    auto r = read_reading_progress_json(base::Json::parse(json));
    ASSERT_FALSE(r.ok()) << json;
    EXPECT_EQ(r.error(), complaint) << json;
  }
  // Reading checks types and ranges only: a negative scroll, an empty view mode and the largest
  // u32 and i32 all pass unclamped. 1e1 is read as zoom 10, while 1e2 was refused as a page
  // number.
  auto r = read_reading_progress_json(base::Json::parse(
      R"({"documentId":"d","pageNumber":4294967295,"scrollFraction":-0.5,"zoom":1e1,)"
      R"("viewMode":"","rotation":2147483647,"updatedAt":"t"})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->page_number, 4294967295u);
  EXPECT_EQ(r->scroll_fraction, -0.5);
  EXPECT_EQ(r->zoom, 10.0);
  EXPECT_EQ(r->rotation, 2147483647);
  EXPECT_EQ(r->updated_at, "t");
}

TEST(ReadingProgressJson, WritesTheMember) {
  // Starting from an open brace shows that the member is written with no leading comma.
  std::string out = "{";
  write_progress_member(out, std::nullopt);
  EXPECT_EQ(out, R"({"progress":null)");
  auto p = progress("d");
  p.page_number = 2;
  p.scroll_fraction = 0.25;
  p.zoom = 1.5;
  p.rotation = 90;
  p.updated_at = "t";
  out = "{";
  write_progress_member(out, p);
  EXPECT_EQ(out, R"({"progress":{"documentId":"d","pageNumber":2,"scrollFraction":0.25,"zoom":1.5,)"
                 R"("viewMode":"continuous","rotation":90,"updatedAt":"t"})");
}

class ProgressStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.setup().ok());
    // The parent book row, so saved positions for "doc" satisfy their foreign key.
    exec_ok(*db(),
            "INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, "
            "title, created_at) VALUES ('doc', 'h', '/a.pdf', 'a.pdf', 1, 1, 'a', 'c')");
  }
  AppState& state() { return *shell_.app().state(); }
  // The guard holds the database lock only until the end of the statement that uses it. This
  // matters because load() locks the database again.
  base::Guarded<database::Connection>::Guard db() { return *state().db.lock(); }
  // A failed load is reported as a test failure and then treated as none.
  std::optional<ReadingProgress> load() {
    auto r = load_reading_progress(state(), "doc");
    EXPECT_TRUE(r.ok()) << app_error_message(r.error());
    return r.ok() ? *r : std::nullopt;
  }

  zorvane::test_support::XdgHome home_;
  HeadlessShell shell_;
};

TEST_F(ProgressStore, NoRowIsNone) { EXPECT_EQ(load(), std::nullopt); }

// Page 0, zoom 12 and rotation -90 should be stored as 1, 8 and 270, and the 1999 time should be
// replaced.
TEST_F(ProgressStore, SavesClampedValuesAndStampsTheTime) {
  auto p = progress();
  p.page_number = 0;
  p.zoom = 12;
  p.rotation = -90;
  p.view_mode = "single";
  p.updated_at = "1999-01-01T00:00:00.000Z";
  ASSERT_TRUE(save_reading_progress(state(), p).ok());
  auto stored = load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->page_number, 1u);
  EXPECT_EQ(stored->zoom, 8);
  EXPECT_EQ(stored->rotation, 270);
  EXPECT_EQ(stored->view_mode, "single");
  ASSERT_TRUE(stored->updated_at);
  // The stored times are compared as strings, which works because they begin with the year.
  EXPECT_GT(*stored->updated_at, "2020");  // the time of the save, not the argument's
}

TEST_F(ProgressStore, ASecondSaveReplacesTheFirst) {
  auto p = progress();
  p.page_number = 3;
  ASSERT_TRUE(save_reading_progress(state(), p).ok());
  p.page_number = 9;
  p.scroll_fraction = 0.5;
  ASSERT_TRUE(save_reading_progress(state(), p).ok());
  // The second save took the update path, so there is still only one row.
  EXPECT_EQ(integer(*db(), "SELECT count(*) FROM reading_progress"), 1);
  EXPECT_EQ(load()->page_number, 9u);
  EXPECT_EQ(load()->scroll_fraction, 0.5);
}

// An upsert here fails once the book's outbox entry exists; two saves of a synced
// book must both succeed and leave one entry, re-queued under a newer seq.
TEST_F(ProgressStore, SavingASyncedBookTwiceQueuesOneOutboxEntry) {
  // With sync on for the book, each write to its position queues an outbox entry through the
  // trigger.
  exec_ok(*db(), "UPDATE documents SET sync_enabled = 1");
  ASSERT_TRUE(save_reading_progress(state(), progress()).ok());
  const auto first_seq = integer(*db(), "SELECT seq FROM sync_outbox");
  auto second = save_reading_progress(state(), progress());
  ASSERT_TRUE(second.ok()) << app_error_message(second.error());
  EXPECT_EQ(integer(*db(), "SELECT count(*) FROM sync_outbox"), 1);
  // The second save removes the entry and queues it again under a higher seq, instead of failing
  // on the existing one.
  EXPECT_GT(integer(*db(), "SELECT seq FROM sync_outbox"), first_seq);
  // The entry names the table, the document id as its key and the op.
  EXPECT_EQ(texts(*db(), "SELECT tbl || ' ' || key || ' ' || op FROM sync_outbox"),
            std::vector<std::string>{"reading_progress doc upsert"});
}

// No documents row exists for "nobody", so the insert breaks the foreign key.
TEST_F(ProgressStore, ABookWithoutARowIsAForeignKeyError) {
  auto r = save_reading_progress(state(), progress("nobody"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(app_error_kind(r.error()), "database");
  EXPECT_EQ(app_error_message(r.error()), "Database error: FOREIGN KEY constraint failed");
  // The failed save leaves no row behind.
  EXPECT_EQ(integer(*db(), "SELECT count(*) FROM reading_progress"), 0);
}

TEST_F(ProgressStore, StoredRowsThatDoNotFitAreDatabaseErrors) {
  // Each row breaks one field: page below 0, page beyond u32, a text scroll, a rotation beyond
  // i32, and a blob as the view mode.
  const char* rows[] = {
      "-1, 0, 1, 'c', 0",         "4294967296, 0, 1, 'c', 0", "1, 'far', 1, 'c', 0",
      "1, 0, 1, 'c', 2147483648", "1, 0, 1, x'63', 0",
  };
  for (const char* values : rows) {
    exec_ok(*db(), "DELETE FROM reading_progress");
    exec_ok(*db(), std::string("INSERT INTO reading_progress (document_id, page_number, "
                               "scroll_fraction, zoom, view_mode, rotation, updated_at) "
                               "VALUES ('doc', ") +
                       values + ", 't')");
    // Each row that does not fit comes back as a database error, not as none.
    auto r = load_reading_progress(state(), "doc");
    ASSERT_FALSE(r.ok()) << values;
    EXPECT_EQ(app_error_kind(r.error()), "database") << values;
  }
  // An integer zoom reads as its float value.
  exec_ok(*db(), "DELETE FROM reading_progress");
  // The insert gives no column list, so it relies on the table's column order. It matches the
  // order progress_from_row reads.
  exec_ok(*db(), "INSERT INTO reading_progress VALUES ('doc', 4294967295, 1, 2, 'c', -5, 't')");
  auto stored = load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->page_number, 4294967295u);
  // The integer 2 stored as zoom reads as 2.0, and rotation -5 comes back unclamped, since loading
  // does not clamp.
  EXPECT_EQ(stored->zoom, 2.0);
  EXPECT_EQ(stored->rotation, -5);
}

}  // namespace
}  // namespace zorvane::documents
