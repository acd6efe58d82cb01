/*
 * Tests the documents table layer against an in-memory database that SetUp migrates: registering
 * files by content hash, lookups, touching, matching by file stat, JSON output and rejecting rows
 * whose columns have the wrong type. The info helper builds a FileInfo whose name and title come
 * from the path. registered wraps register_document; on error it fails the test and returns an
 * empty Document. Tests change rows with raw SQL through exec_ok and read columns back with
 * integer or texts, which shows state the Document struct does not carry, such as file size, mtime
 * and the removed flag.
 */
#include "native/documents/document.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "native/database/migrations.hpp"
#include "native/database/test_db.hpp"

namespace zorvane::documents {
namespace {

using test_support::exec_ok;
using test_support::integer;
using test_support::texts;

// The default size 10 and time 1000 are the values FindByFileStatNeedsPathSizeAndTime changes one
// at a time.
FileInfo info(std::string path, std::uint64_t size = 10, std::uint64_t modified = 1000) {
  FileInfo i;
  i.path = path;
  i.file_name = std::string(last_component(path));
  // The title comes from the file name, so "My_Book.pdf" gives "My Book", as RegisteringANewFile
  // checks.
  i.title = derive_title(i.file_name);
  i.size = size;
  i.modified = modified;
  return i;
}

class Documents : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(database::run_migrations(db_).ok()); }
  Document registered(const FileInfo& i, std::string_view hash) {
    auto doc = register_document(db_, i, hash);
    EXPECT_TRUE(doc.ok()) << app_error_message(doc.error());
    return doc.ok() ? *doc : Document{};
  }
  // Each fixture instance opens its own ":memory:" database, so no rows carry over between tests.
  database::Connection db_ = std::move(*database::Connection::open(":memory:"));
};

TEST_F(Documents, RegisteringANewFile) {
  const Document d = registered(info("/books/My_Book.pdf", 42, 7), "hash-a");
  // 36 characters is the length of a hyphenated UUID. 24 characters fits a stamp shaped like
  // 2000-01-01T00:00:00.000Z.
  EXPECT_EQ(d.id.size(), 36u);
  EXPECT_EQ(d.file_hash, "hash-a");
  EXPECT_EQ(d.file_path, "/books/My_Book.pdf");
  EXPECT_EQ(d.file_name, "My_Book.pdf");
  EXPECT_EQ(d.title, "My Book");
  EXPECT_EQ(d.created_at.size(), 24u);
  // A newly registered book counts as opened at the moment it is created.
  EXPECT_EQ(d.last_opened_at, d.created_at);
  EXPECT_FALSE(d.sync_enabled);
  EXPECT_EQ(d.page_count, std::nullopt);
  EXPECT_EQ(d.source_language, std::nullopt);
  EXPECT_EQ(d.has_text_layer, std::nullopt);
  EXPECT_EQ(d.folder_id, std::nullopt);
  // Size and mtime are not fields of Document, so they are read straight from their columns.
  EXPECT_EQ(integer(db_, "SELECT file_size FROM documents"), 42);
  EXPECT_EQ(integer(db_, "SELECT file_mtime FROM documents"), 7);
}

TEST_F(Documents, RegisteringKnownContentMovesTheBookToTheNewFile) {
  const Document first = registered(info("/a/one.pdf", 10, 1), "same");
  // Marks the row removed and changes its title and page count, to show that registering the same
  // hash again keeps that metadata and clears the removed flag.
  exec_ok(db_, "UPDATE documents SET removed = 1, title = 'Kept', page_count = 9");
  const Document second = registered(info("/b/two.pdf", 11, 2), "same");
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.file_path, "/b/two.pdf");
  EXPECT_EQ(second.file_name, "two.pdf");
  EXPECT_EQ(second.title, "Kept");
  EXPECT_EQ(second.page_count, 9u);
  EXPECT_EQ(second.created_at, first.created_at);
  // GE rather than GT, because both stamps can fall in the same millisecond.
  EXPECT_GE(*second.last_opened_at, *first.last_opened_at);
  EXPECT_EQ(integer(db_, "SELECT count(*) FROM documents"), 1);
  EXPECT_EQ(integer(db_, "SELECT removed FROM documents"), 0);
  EXPECT_EQ(integer(db_, "SELECT file_size FROM documents"), 11);
  EXPECT_EQ(integer(db_, "SELECT file_mtime FROM documents"), 2);
}

TEST_F(Documents, GetDocumentFindsRemovedBooksAndNamesMissingOnes) {
  const Document d = registered(info("/a.pdf"), "h");
  // get_document still returns a removed row, and the comparison covers the whole struct.
  exec_ok(db_, "UPDATE documents SET removed = 1");
  auto found = get_document(db_, d.id);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, d);

  auto missing = get_document(db_, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(app_error_kind(missing.error()), "not_found");
  EXPECT_EQ(app_error_message(missing.error()), "Not found: document nope");
}

TEST_F(Documents, TouchStampsAndUnremoves) {
  const Document d = registered(info("/a.pdf"), "h");
  // An old stamp in the same fixed-width format, so any new stamp compares greater as a plain
  // string.
  exec_ok(db_, "UPDATE documents SET removed = 1, last_opened_at = '2000-01-01T00:00:00.000Z'");
  auto touched = touch_document(db_, d.id);
  ASSERT_TRUE(touched.ok());
  EXPECT_GT(*touched->last_opened_at, "2000-01-01T00:00:00.000Z");
  EXPECT_EQ(integer(db_, "SELECT removed FROM documents"), 0);

  auto missing = touch_document(db_, "nope");
  ASSERT_FALSE(missing.ok());
  // An unknown id here gives the "database" kind, not the "not_found" kind that get_document gives
  // for the same id.
  EXPECT_EQ(app_error_kind(missing.error()), "database");
}

TEST_F(Documents, FindByFileStatNeedsPathSizeAndTime) {
  const Document d = registered(info("/a.pdf", 10, 1000), "h");
  exec_ok(db_, "UPDATE documents SET removed = 1");
  // A removed row still matches. value_or gives an empty id when nothing matches, which makes the
  // comparison fail.
  EXPECT_EQ(find_document_by_file_stat(db_, info("/a.pdf", 10, 1000))->value_or(Document{}).id,
            d.id);
  // Each FileInfo differs from the registered one in exactly one of path, size or mtime. Each must
  // give an ok result that holds no document.
  for (const auto& other :
       {info("/b.pdf", 10, 1000), info("/a.pdf", 11, 1000), info("/a.pdf", 10, 1001)}) {
    auto r = find_document_by_file_stat(db_, other);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value()) << other.path << " " << other.size << " " << other.modified;
  }
}

TEST_F(Documents, JsonHasTwelveKeysInOrderWithNulls) {
  Document d;
  d.id = "id";
  d.file_hash = "h";
  d.file_path = "/p";
  d.file_name = "n";
  d.title = "t";
  d.created_at = "c";
  // Keys come in a fixed order. Unset optionals, including last_opened_at, dump as null, and
  // sync_enabled dumps as false.
  EXPECT_EQ(document_to_json(d).dump(),
            R"({"id":"id","fileHash":"h","filePath":"/p","fileName":"n","title":"t",)"
            R"("pageCount":null,"sourceLanguage":null,"hasTextLayer":null,"createdAt":"c",)"
            R"("lastOpenedAt":null,"syncEnabled":false,"folderId":null})");
  d.page_count = 12;
  d.has_text_layer = false;
  d.sync_enabled = true;
  const auto j = document_to_json(d);
  EXPECT_EQ(j["pageCount"], 12);
  EXPECT_EQ(j["hasTextLayer"], false);
  EXPECT_EQ(j["syncEnabled"], true);
}

TEST_F(Documents, RowsThatDoNotFitTheRecordAreDatabaseErrors) {
  const Document d = registered(info("/a.pdf"), "h");
  // Each case is one raw column change and whether get_document can still read the row. The
  // page_count cases bracket 4294967295, the largest unsigned 32-bit value: one more, a negative
  // number or text all fail.
  const struct {
    const char* change;
    bool readable;
  } cases[] = {
      {"page_count = 4294967295", true},
      {"page_count = 4294967296", false},
      {"page_count = -1", false},
      {"page_count = 'many'", false},
      {"title = x'41'", false},  // a blob, not text
      {"has_text_layer = 'yes'", false},
      {"has_text_layer = 7", true},  // any non-zero integer is true
      {"sync_enabled = 2.5", false},
      {"last_opened_at = x'00'", false},
  };
  // After each case the changed columns are reset at the bottom of the loop, so one case never
  // leaks into the next.
  for (const auto& c : cases) {
    exec_ok(db_, fmt::format("UPDATE documents SET {}", c.change));
    auto r = get_document(db_, d.id);
    EXPECT_EQ(r.ok(), c.readable) << c.change;
    if (!r.ok()) {
      EXPECT_EQ(app_error_kind(r.error()), "database") << c.change;
    }
    exec_ok(db_,
            "UPDATE documents SET page_count = NULL, title = 't', has_text_layer = NULL, "
            "sync_enabled = 0, last_opened_at = NULL");
  }
  // Outside the loop, checks that the non-zero integer reads back as true, not only that the read
  // succeeds.
  exec_ok(db_, "UPDATE documents SET has_text_layer = 7");
  EXPECT_EQ(get_document(db_, d.id)->has_text_layer, true);
  // Failed reads neither remove nor duplicate the row.
  EXPECT_EQ(texts(db_, "SELECT id FROM documents").size(), 1u);
}

}  // namespace
}  // namespace zorvane::documents
