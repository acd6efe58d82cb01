// The library commands through the headless shell, against a temporary data folder.
#include "native/commands/documents.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/crypto.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/database/test_db.hpp"
#include "native/documents/test_files.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::commands {
namespace {

using Kind = Outcome::Kind;
using test_support::exec_ok;
using test_support::integer;
using test_support::read_file;
using test_support::set_mtime;
using test_support::texts;
using test_support::write_file;
namespace fs = std::filesystem;
namespace pdf = zorvane::test_support::pdf;

// JSON-encodes the string, quotes and escapes included, so a path with quotes, backslashes or
// non-ASCII text embeds safely in argument text.
std::string quoted(const std::string& s) { return base::Json(s).dump(); }

class DocumentCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.setup().ok()); }

  AppState& state() { return *shell_.app().state(); }
  // The guard holds the database lock while it lives; used inside one expression, it is released
  // at the end of that statement.
  base::Guarded<database::Connection>::Guard db() { return *state().db.lock(); }
  fs::path books() const { return home_.root() / "books"; }
  fs::path library() const { return home_.data_dir() / "library"; }

  Outcome call(std::string_view name, const std::string& args = "{}") {
    return shell_.invoke_wait(name, args);
  }
  Outcome open(const std::string& path) {
    return call("open_document", R"({"path":)" + quoted(path) + "}");
  }
  // Opens and answers the book's id.
  std::string opened_id(const fs::path& path) {
    auto out = open(path.string());
    EXPECT_EQ(out.kind, Kind::Ok) << out.value.dump() << out.text;
    // An empty id lets the caller carry on after a failed open; the EXPECT above has already
    // recorded the failure.
    return out.kind == Kind::Ok ? out.value["document"]["id"].get<std::string>() : std::string();
  }
  // A different text gives different file bytes, so books made with distinct texts get distinct
  // hashes and rows.
  fs::path text_pdf(const std::string& name, const std::string& text = "Hello") {
    fs::create_directories(books());
    const auto path = books() / name;
    pdf::write(path, pdf::text_document({text}));
    return path;
  }
  Settings settings() { return *load_settings(state()); }
  void change_settings(const std::function<void(Settings&)>& f) {
    ASSERT_TRUE(update_settings(state(), f).ok());
  }
  std::vector<base::OrderedJson> listed() {
    auto out = call("list_documents");
    EXPECT_EQ(out.kind, Kind::Ok) << out.value.dump();
    return std::vector<base::OrderedJson>(out.value.begin(), out.value.end());
  }
  // An Error outcome carries its kind and message as fields of the value.
  static void expect_error(const Outcome& out, std::string_view kind, std::string_view message) {
    ASSERT_EQ(out.kind, Kind::Error) << out.value.dump() << out.text;
    EXPECT_EQ(out.value["kind"], kind);
    EXPECT_EQ(out.value["message"], message);
  }

  zorvane::test_support::XdgHome home_;
  // The shell is handed three files; take_pending_files later answers only the two with a PDF
  // extension, of either case.
  HeadlessShell shell_{{"/x/a.pdf", "/x/b.txt", "/x/c.PDF"}};
};

// --- open_document

TEST_F(DocumentCommands, OpeningRegistersTheBookAndRecordsIt) {
  // Opening writes an INFO line naming the new id, checked at the end.
  zorvane::test_support::LogCapture log;
  const auto path = text_pdf("My_First-Book.pdf");
  auto out = open(path.string());
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
  const auto& doc = out.value["document"];
  // document must be the first key of the answer.
  EXPECT_EQ(out.value.dump().substr(0, 13), R"({"document":{)");
  EXPECT_TRUE(out.value["progress"].is_null());
  EXPECT_EQ(doc["fileHash"], base::sha256_hex(read_file(path)));
  EXPECT_EQ(doc["filePath"], path.string());
  EXPECT_EQ(doc["fileName"], "My_First-Book.pdf");
  // The title comes from the file name: the extension dropped, underscores and hyphens turned to
  // spaces.
  EXPECT_EQ(doc["title"], "My First Book");
  // On a first open the creation and last-opened times are equal.
  EXPECT_EQ(doc["createdAt"], doc["lastOpenedAt"]);
  EXPECT_EQ(settings().library.lastDocumentId, doc["id"].get<std::string>());
  EXPECT_TRUE(
      log.contains(fmt::format("  INFO zorvane_lib::commands::documents: document opened "
                               "document=\"{}\"",
                               doc["id"].get<std::string>())));
}

TEST_F(DocumentCommands, FileNamesThatOpen) {
  const auto upper = text_pdf("UPPER.PDF", "upper");
  const auto mixed = text_pdf("mixed.Pdf", "mixed");
  const auto spaced = text_pdf("My Book.pdf", "spaced");
  const auto empty = write_file(books() / "empty.pdf", "");
  const auto old = text_pdf("old.pdf", "old");
  // The time is moved before the epoch; it is stored as 0, checked after the loop.
  set_mtime(old, -1'000'000);
  fs::create_symlink(text_pdf("target.pdf", "linked"), books() / "link.pdf");

  const struct {
    std::string given;
    std::string file_path;
    std::string file_name;
  } cases[] = {
      {upper.string(), upper.string(), "UPPER.PDF"},
      {mixed.string(), mixed.string(), "mixed.Pdf"},
      {"file://" + (books() / "My%20Book.pdf").string(), spaced.string(), "My Book.pdf"},
      {"file://localhost" + spaced.string(), spaced.string(), "My Book.pdf"},
      {empty.string(), empty.string(), "empty.pdf"},
      {old.string(), old.string(), "old.pdf"},
      {(books() / "link.pdf").string(), (books() / "link.pdf").string(), "link.pdf"},
  };
  // The extension match ignores case; file URLs are percent-decoded and may name localhost; an
  // empty file opens; a symlink keeps the path it was given.
  for (const auto& c : cases) {
    auto out = open(c.given);
    ASSERT_EQ(out.kind, Kind::Ok) << c.given << ": " << out.value.dump();
    EXPECT_EQ(out.value["document"]["filePath"], c.file_path) << c.given;
    EXPECT_EQ(out.value["document"]["fileName"], c.file_name) << c.given;
  }
  EXPECT_EQ(integer(*db(), "SELECT file_mtime FROM documents WHERE file_name = 'old.pdf'"), 0);
  // The empty file is hashed like any other: the stored hash is that of empty input.
  EXPECT_EQ(texts(*db(), "SELECT file_hash FROM documents WHERE file_name = 'empty.pdf'"),
            std::vector<std::string>{base::sha256_hex("")});
}

// Paths without a .pdf extension (the bare .pdf name counts as none) fail as internal; a folder
// named x.pdf and a URL with another host fail as not_found; a missing file fails as io with the
// OS text.
TEST_F(DocumentCommands, FileNamesThatAreRefused) {
  fs::create_directories(books() / "x.pdf");
  write_file(books() / "notes", "x");
  write_file(books() / "a.pdfx", "x");
  write_file(books() / ".pdf", "x");
  const std::string kOnlyPdf = "Only PDF files are supported for now.";
  const struct {
    std::string given;
    std::string kind;
    std::string message;
  } cases[] = {
      {(books() / "notes").string(), "internal", kOnlyPdf},
      {(books() / "a.pdfx").string(), "internal", kOnlyPdf},
      {(books() / ".pdf").string(), "internal", kOnlyPdf},
      {(books() / "x.pdf").string(), "not_found", "Not found: " + (books() / "x.pdf").string()},
      {(books() / "gone.pdf").string(), "io", "File error: No such file or directory (os error 2)"},
      {"file://server/share/a.pdf", "not_found",
       "Not found: file://server/share/a.pdf (not a file on this device)"},
      // The prefix test is case-sensitive: this is a relative path.
      {"FILE:///" + (books() / "x.pdf").string(), "io",
       "File error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto out = open(c.given);
    expect_error(out, c.kind, c.message);
  }
  // No refused open adds a row or records a last book.
  EXPECT_EQ(integer(*db(), "SELECT count(*) FROM documents"), 0);
  EXPECT_FALSE(settings().library.lastDocumentId.has_value());
}

// Stored lossily, such a path would name a file that does not exist.
TEST_F(DocumentCommands, APathThatIsNotUtf8IsRefused) {
  // %FF decodes to a byte that is not valid UTF-8, so the open is refused as unsupported and
  // nothing is stored.
  fs::create_directories(books());
  write_file(books() / "\xFF.pdf", "x");
  auto out = open("file://" + books().string() + "/%FF.pdf");
  ASSERT_EQ(out.kind, Kind::Error);
  EXPECT_EQ(out.value["kind"], "unsupported");
  EXPECT_NE(out.value["message"].get<std::string>().find("not valid UTF-8"), std::string::npos);
  EXPECT_EQ(integer(*db(), "SELECT count(*) FROM documents"), 0);
}

TEST_F(DocumentCommands, AnUnchangedFileIsNotHashedAgain) {
  const auto path = text_pdf("book.pdf", "first content");
  set_mtime(path, 1'600'000'000);
  const std::string id = opened_id(path);
  exec_ok(*db(), "UPDATE documents SET removed = 1, last_opened_at = '2000-01-01T00:00:00.000Z'");
  // The hash of the first content, taken before the file is rewritten.
  const std::string hash = read_file(path).empty() ? "" : base::sha256_hex(read_file(path));

  // Same size, same time, other bytes: only a hash could tell them apart.
  std::string other = read_file(path);
  // Reversing keeps the length, so size and time both match the stored row.
  std::reverse(other.begin(), other.end());
  write_file(path, other);
  set_mtime(path, 1'600'000'000);
  // Debug level is captured, so a "file hashed" line would show if hashing ran.
  zorvane::test_support::LogCapture log("zorvane_lib=debug");
  auto out = open(path.string());
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["document"]["id"], id);
  // The answered hash is still the stored one: the changed bytes were never hashed.
  EXPECT_EQ(out.value["document"]["fileHash"], hash);
  EXPECT_GT(out.value["document"]["lastOpenedAt"].get<std::string>(), "2000");
  // Opening again clears the removed mark and refreshes lastOpenedAt.
  EXPECT_EQ(integer(*db(), "SELECT removed FROM documents"), 0);
  EXPECT_FALSE(log.contains("file hashed"));
}

// A new time forces hashing; the bytes still match the stored hash, so the same row and id return
// and the time is updated.
TEST_F(DocumentCommands, ATouchedFileIsHashedAndFoundByItsHash) {
  const auto path = text_pdf("book.pdf");
  set_mtime(path, 1'600'000'000);
  const std::string id = opened_id(path);
  set_mtime(path, 1'700'000'000);
  zorvane::test_support::LogCapture log("zorvane_lib=debug");
  EXPECT_EQ(opened_id(path), id);
  EXPECT_TRUE(log.contains("file hashed"));
  // Times are stored in milliseconds: 1'700'000'000 s becomes 1'700'000'000'000.
  EXPECT_EQ(integer(*db(), "SELECT file_mtime FROM documents"), 1'700'000'000'000);
  EXPECT_EQ(integer(*db(), "SELECT count(*) FROM documents"), 1);
}

// The copy has the same hash, so it is the same book: path and name follow the new file while the
// title stays from the first open.
TEST_F(DocumentCommands, ACopyElsewhereMovesTheBookWhenCopyingIsOff) {
  const auto first = text_pdf("book.pdf");
  const std::string id = opened_id(first);
  const auto moved = books() / "elsewhere" / "Renamed.pdf";
  fs::create_directories(moved.parent_path());
  fs::copy_file(first, moved);
  auto out = open(moved.string());
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["document"]["id"], id);
  EXPECT_EQ(out.value["document"]["filePath"], moved.string());
  EXPECT_EQ(out.value["document"]["fileName"], "Renamed.pdf");
  EXPECT_EQ(out.value["document"]["title"], "book");
  // With copying off no library folder is created.
  EXPECT_FALSE(fs::exists(library()));
}

// With copyImportedFiles on, the file is copied to library/<sha256>.pdf; name and title still come
// from the source.
TEST_F(DocumentCommands, CopyingIntoTheLibrary) {
  change_settings([](Settings& s) { s.library.copyImportedFiles = true; });
  const auto source = text_pdf("Source_Book.PDF");
  const std::string hash = base::sha256_hex(read_file(source));
  auto out = open(source.string());
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
  const auto copy = library() / (hash + ".pdf");
  EXPECT_EQ(out.value["document"]["filePath"], copy.string());
  EXPECT_EQ(out.value["document"]["fileName"], "Source_Book.PDF");
  EXPECT_EQ(out.value["document"]["title"], "Source Book");
  EXPECT_EQ(read_file(copy), read_file(source));

  // A copy of the same book from another folder reuses the library copy.
  const auto again = books() / "other" / "again.pdf";
  fs::create_directories(again.parent_path());
  fs::copy_file(source, again);
  set_mtime(copy, 1'000);  // a new copy would carry a new time
  out = open(again.string());
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["document"]["filePath"], copy.string());
  // The stored time is the existing copy's, 1'000 s as 1'000'000 ms, so it was reused, not copied
  // again.
  EXPECT_EQ(integer(*db(), "SELECT file_mtime FROM documents"), 1'000'000);
  EXPECT_EQ(std::distance(fs::directory_iterator(library()), fs::directory_iterator()), 1);

  // A file already in the library folder is not copied.
  const auto inside = library() / "placed.pdf";
  pdf::write(inside, pdf::text_document({"placed"}));
  out = open(inside.string());
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["document"]["filePath"], inside.string());
  // Two entries now: the hash-named copy and placed.pdf, left at its own path.
  EXPECT_EQ(std::distance(fs::directory_iterator(library()), fs::directory_iterator()), 2);
}

// A position saved between opens comes back with the next open.
TEST_F(DocumentCommands, OpeningAnswersTheStoredPosition) {
  const auto path = text_pdf("book.pdf");
  const std::string id = opened_id(path);
  ASSERT_EQ(
      call(
          "save_reading_progress",
          R"({"progress":{"documentId":")" + id +
              R"(","pageNumber":4,"scrollFraction":0.5,"zoom":1,"viewMode":"single","rotation":0}})")
          .kind,
      Kind::Ok);
  auto out = open(path.string());
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["progress"]["pageNumber"], 4);
  EXPECT_EQ(out.value["progress"]["viewMode"], "single");
}

// --- take_pending_files

TEST_F(DocumentCommands, PendingFilesAreHandedOverOnce) {
  // b.txt was dropped; the two PDFs come in the order they were given.
  auto out = call("take_pending_files");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value.dump(), R"(["/x/a.pdf","/x/c.PDF"])");
  out = call("take_pending_files");
  EXPECT_EQ(out.value.dump(), "[]");
}

// --- list_documents

TEST_F(DocumentCommands, AnEmptyLibraryListsNothing) {
  // An empty library answers an empty JSON array, not null.
  auto out = call("list_documents");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value.dump(), "[]");
}

TEST_F(DocumentCommands, ListingShowsPositionThumbnailAndMissingFiles) {
  const std::string a = opened_id(text_pdf("a.pdf", "a"));
  const std::string b = opened_id(text_pdf("b.pdf", "b"));
  const std::string c = opened_id(text_pdf("c.pdf", "c"));
  exec_ok(*db(), fmt::format("UPDATE documents SET last_opened_at = '2001-01-01T00:00:00.000Z', "
                             "created_at = '2000-01-01T00:00:00.000Z' WHERE id = '{}'",
                             a));
  exec_ok(*db(), fmt::format("UPDATE documents SET last_opened_at = NULL, "
                             "created_at = '2002-01-01T00:00:00.000Z' WHERE id = '{}'",
                             b));
  // a was opened in 2001 and created in 2000; b was never opened and created in 2002; c is marked
  // removed.
  exec_ok(*db(), fmt::format("UPDATE documents SET removed = 1 WHERE id = '{}'", c));
  ASSERT_EQ(
      call("save_thumbnail", R"({"id":")" + a + R"(","dataUrl":"data:image/jpeg;base64,AA"})").kind,
      Kind::Ok);
  ASSERT_EQ(
      call(
          "save_reading_progress",
          R"({"progress":{"documentId":")" + a +
              R"(","pageNumber":2,"scrollFraction":0.25,"zoom":1.5,"viewMode":"single","rotation":90}})")
          .kind,
      Kind::Ok);
  fs::remove(books() / "b.pdf");

  const auto list = listed();
  // The removed book c is left out of the list.
  ASSERT_EQ(list.size(), 2u);
  // Never opened but created after the other was last opened: first.
  EXPECT_EQ(list[0]["id"], b);
  EXPECT_EQ(list[1]["id"], a);
  std::vector<std::string> keys;
  for (const auto& [k, v] : list[1].items()) keys.push_back(k);
  // Every entry has these 15 keys in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "fileHash", "filePath", "fileName", "title",
                                            "pageCount", "sourceLanguage", "hasTextLayer",
                                            "createdAt", "lastOpenedAt", "syncEnabled", "folderId",
                                            "progress", "thumbnail", "fileMissing"}));
  // b's file was deleted, so it is marked missing and has neither position nor thumbnail.
  EXPECT_EQ(list[0]["fileMissing"], true);
  EXPECT_TRUE(list[0]["progress"].is_null());
  EXPECT_TRUE(list[0]["thumbnail"].is_null());
  EXPECT_EQ(list[1]["fileMissing"], false);
  EXPECT_EQ(list[1]["progress"]["pageNumber"], 2);
  EXPECT_EQ(list[1]["thumbnail"], "data:image/jpeg;base64,AA");
  // Field for field the position the book opens with.
  EXPECT_EQ(list[1]["progress"].dump(),
            call("reopen_document", R"({"id":")" + a + R"("})").value["progress"].dump());
  EXPECT_EQ(list[1]["progress"]["scrollFraction"], 0.25);
  EXPECT_EQ(list[1]["progress"]["zoom"], 1.5);
  EXPECT_EQ(list[1]["progress"]["viewMode"], "single");
  EXPECT_EQ(list[1]["progress"]["rotation"], 90);
}

// One broken position must not hide the whole library.
// Each book's file is looked at after its text is written: the mark lands on its own book
// whatever the lengths and the mix of present and missing files around it.
TEST_F(DocumentCommands, EachListedBookCarriesItsOwnFileMark) {
  // Names with curly quotes, a backslash, straight quotes and non-ASCII text test the escaping;
  // missing and kept files are mixed.
  const std::vector<std::pair<std::string, bool>> books_and_gone = {
      {"first gone.pdf", true}, {"\u201cquoted\u201d.pdf", false},
      {"b\\s \"q\".pdf", true}, {"\u65e5\u672c.pdf", true},
      {"kept.pdf", false},      {"last kept.pdf", false}};
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < books_and_gone.size(); ++i) {
    const std::string id = opened_id(text_pdf(books_and_gone[i].first, fmt::format("book {}", i)));
    ids.push_back(id);
    // Listed in the order opened, the first one first.
    exec_ok(*db(),
            fmt::format("UPDATE documents SET last_opened_at = '20{:02}-01-01T00:00:00.000Z' "
                        "WHERE id = '{}'",
                        50 - i, id));
  }
  // A 3000-character thumbnail makes the fourth book's text far longer than the others.
  ASSERT_EQ(
      call("save_thumbnail", R"({"id":")" + ids[3] + R"(","dataUrl":"data:image/png;base64,)" +
                                 std::string(3000, 'A') + R"("})")
          .kind,
      Kind::Ok);
  for (const auto& [name, gone] : books_and_gone) {
    if (gone) fs::remove(books() / name);
  }

  const auto list = listed();
  ASSERT_EQ(list.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(list[i]["id"], ids[i]) << i;
    EXPECT_EQ(list[i]["fileMissing"], books_and_gone[i].second) << i;
    // Each entry keeps all 15 keys, thumbnail and missing mark included.
    EXPECT_EQ(list[i].size(), 15u) << i;
  }
}

TEST_F(DocumentCommands, AnUnreadablePositionIsNullAndLogged) {
  const std::string a = opened_id(text_pdf("a.pdf", "a"));
  const std::string b = opened_id(text_pdf("b.pdf", "b"));
  // a's row has page number -5, which the list read cannot accept; b's page 7 is valid.
  exec_ok(*db(),
          fmt::format("INSERT INTO reading_progress VALUES ('{}', -5, 0, 1, 'c', 0, 't')", a));
  exec_ok(*db(),
          fmt::format("INSERT INTO reading_progress VALUES ('{}', 7, 0, 1, 'c', 0, 't')", b));
  zorvane::test_support::LogCapture log;
  const auto list = listed();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& entry : list) {
    if (entry["id"] == a) {
      // The broken position becomes null while the book stays listed.
      EXPECT_TRUE(entry["progress"].is_null());
    } else {
      EXPECT_EQ(entry["progress"]["pageNumber"], 7);
    }
  }
  // The warning names the book whose position could not be read.
  EXPECT_TRUE(
      log.contains(fmt::format(" WARN zorvane_lib::commands::documents: reading progress "
                               "unreadable document=\"{}\" error=",
                               a)));
  // Where the position itself is asked for, the broken row is still an error.
  EXPECT_EQ(call("reopen_document", R"({"id":")" + a + R"("})").value["kind"], "database");
}

// A negative page count makes the book row itself unreadable; unlike a position, that fails the
// whole list as a database error.
TEST_F(DocumentCommands, AnUnreadableBookRowFailsTheList) {
  opened_id(text_pdf("a.pdf"));
  exec_ok(*db(), "UPDATE documents SET page_count = -1");
  auto out = call("list_documents");
  ASSERT_EQ(out.kind, Kind::Error);
  EXPECT_EQ(out.value["kind"], "database");
}

// --- reopen_document, get_last_document, close_document, remove_document

TEST_F(DocumentCommands, ReopeningAMissingFileChangesNothing) {
  // The book is closed first, so no last book is recorded before the failed reopen.
  const auto path = text_pdf("a.pdf");
  const std::string id = opened_id(path);
  ASSERT_EQ(call("close_document").kind, Kind::Ok);
  exec_ok(*db(), "UPDATE documents SET last_opened_at = '2000-01-01T00:00:00.000Z'");
  fs::remove(path);
  // A deleted file fails as not_found with its path and leaves lastOpenedAt and the last book as
  // they were.
  expect_error(call("reopen_document", R"({"id":")" + id + R"("})"), "not_found",
               "Not found: " + path.string() + " (the file was moved or deleted)");
  EXPECT_EQ(texts(*db(), "SELECT last_opened_at FROM documents"),
            std::vector<std::string>{"2000-01-01T00:00:00.000Z"});
  EXPECT_FALSE(settings().library.lastDocumentId.has_value());
  // Reading bytes of the deleted file fails as io instead.
  expect_error(call("read_document_bytes", R"({"id":")" + id + R"("})"), "io",
               "File error: No such file or directory (os error 2)");
  expect_error(call("reopen_document", R"({"id":"nobody"})"), "not_found",
               "Not found: document nobody");
}

TEST_F(DocumentCommands, ARemovedBookComesBackWithItsPosition) {
  const std::string a = opened_id(text_pdf("a.pdf", "a"));
  const std::string b = opened_id(text_pdf("b.pdf", "b"));
  ASSERT_EQ(
      call("save_reading_progress",
           R"({"progress":{"documentId":")" + a +
               R"(","pageNumber":3,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":0}})")
          .kind,
      Kind::Ok);
  // Removing another book leaves the last one recorded.
  ASSERT_EQ(call("remove_document", R"({"id":")" + a + R"("})").kind, Kind::Ok);
  EXPECT_EQ(settings().library.lastDocumentId, b);
  ASSERT_EQ(listed().size(), 1u);

  // Reopening a removed book brings it back with its position, records it as last and puts it
  // first in the list.
  auto out = call("reopen_document", R"({"id":")" + a + R"("})");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["progress"]["pageNumber"], 3);
  EXPECT_EQ(settings().library.lastDocumentId, a);
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(listed()[0]["id"], a);

  // Removing the last book forgets it; removing nothing is no error.
  ASSERT_EQ(call("remove_document", R"({"id":")" + a + R"("})").kind, Kind::Ok);
  EXPECT_FALSE(settings().library.lastDocumentId.has_value());
  EXPECT_TRUE(call("get_last_document").value.is_null());
  auto none = call("remove_document", R"({"id":"nobody"})");
  ASSERT_EQ(none.kind, Kind::Ok);
  EXPECT_TRUE(none.value.is_null());
}

// get_last_document answers null when reopenLastDocument is off, when the file is gone or when the
// id names no book; the stored id is left unchanged.
TEST_F(DocumentCommands, TheLastDocument) {
  const auto path = text_pdf("a.pdf");
  const std::string id = opened_id(path);
  auto out = call("get_last_document");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value["document"]["id"], id);
  EXPECT_TRUE(out.value["progress"].is_null());

  change_settings([](Settings& s) { s.reading.reopenLastDocument = false; });
  EXPECT_TRUE(call("get_last_document").value.is_null());
  change_settings([](Settings& s) { s.reading.reopenLastDocument = true; });

  fs::remove(path);
  EXPECT_TRUE(call("get_last_document").value.is_null());

  change_settings([](Settings& s) { s.library.lastDocumentId = "nobody"; });
  out = call("get_last_document");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_TRUE(out.value.is_null());
  EXPECT_EQ(settings().library.lastDocumentId, "nobody");  // left as it was
}

TEST_F(DocumentCommands, ClosingWithNothingOpenStillStoresTheSettings) {
  // Even with nothing open, closing writes the settings row with lastDocumentId null.
  auto out = call("close_document");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_TRUE(out.value.is_null());
  const auto stored = texts(*db(), "SELECT value FROM settings WHERE key = 'app'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find(R"("lastDocumentId":null)"), std::string::npos);
}

// The load, change and store of the last book happen under one hold of the database
// lock: no other statement on the connection comes between them.
TEST_F(DocumentCommands, RecordingTheLastBookIsNotInterleavedWithSettingsSaves) {
  // The book is opened before tracing starts, so that open is not counted.
  const std::string id = opened_id(text_pdf("a.pdf"));
  struct Trace {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::string>> statements;
  } trace;
  {
    // The trace callback is installed on the raw SQLite handle while the lock is held and records
    // each statement text with its thread.
    auto conn = db();
    sqlite3_trace_v2(
        conn->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void*, void* x) -> int {
          auto* t = static_cast<Trace*>(ctx);
          std::lock_guard lock(t->mutex);
          t->statements.emplace_back(std::this_thread::get_id(), static_cast<const char*>(x));
          return 0;
        },
        &trace);
  }
  // 40 rounds of reopen, close and save_settings are all queued before any is awaited, so they can
  // run on different workers at once.
  std::vector<std::future<Outcome>> calls;
  for (int i = 0; i < 40; ++i) {
    calls.push_back(shell_.invoke("reopen_document", R"({"id":")" + id + R"("})"));
    calls.push_back(shell_.invoke("close_document", "{}"));
    calls.push_back(shell_.invoke(
        "save_settings", fmt::format(R"({{"settings":{{"reading":{{"pageSpacing":{}}}}}}})", i)));
  }
  for (auto& c : calls) ASSERT_EQ(c.get().kind, Kind::Ok);
  {
    auto conn = db();
    // Tracing is turned off under the lock before trace goes out of scope.
    sqlite3_trace_v2(conn->handle(), 0, nullptr, nullptr);
  }
  // Every settings load here belongs to a load-change-store: its store must come next.
  int pairs = 0;
  for (std::size_t i = 0; i < trace.statements.size(); ++i) {
    if (!trace.statements[i].second.starts_with("SELECT value FROM settings")) continue;
    ASSERT_LT(i + 1, trace.statements.size());
    EXPECT_TRUE(trace.statements[i + 1].second.starts_with("INSERT INTO settings"))
        << "after a settings load: " << trace.statements[i + 1].second;
    EXPECT_EQ(trace.statements[i + 1].first, trace.statements[i].first);
    ++pairs;
  }
  // 40 rounds of three commands each give 120 load-store pairs.
  EXPECT_EQ(pairs, 120);  // every reopen, close and save stored the record
}

// --- save_thumbnail

TEST_F(DocumentCommands, ThumbnailsMustBeImageDataUrlsUpTo512K) {
  // Accepted URLs start with the lowercase data:image/ prefix and are at most 524,288 bytes in
  // all; one byte more, an uppercase prefix or a non-image type is refused.
  const std::string id = opened_id(text_pdf("a.pdf"));
  const std::string prefix = "data:image/jpeg;base64,";
  const struct {
    std::string url;
    bool accepted;
  } cases[] = {
      {prefix + std::string(524'288 - prefix.size(), 'A'), true},
      {prefix + std::string(524'289 - prefix.size(), 'A'), false},
      {"DATA:IMAGE/jpeg;base64,AA", false},
      {"data:text/plain,hello", false},
      {"data:image", false},
      {"data:image/", true},
  };
  for (const auto& c : cases) {
    auto out = call("save_thumbnail", R"({"id":")" + id + R"(","dataUrl":)" + quoted(c.url) + "}");
    if (c.accepted) {
      ASSERT_EQ(out.kind, Kind::Ok) << c.url.size();
      EXPECT_EQ(texts(*db(), "SELECT thumbnail FROM documents"), std::vector<std::string>{c.url});
    } else {
      expect_error(out, "internal", "thumbnail must be an image data URL under 512 KB");
    }
  }
  // The last accepted URL is data:image/; the refused ones left the stored thumbnail as it was.
  EXPECT_EQ(texts(*db(), "SELECT thumbnail FROM documents"),
            std::vector<std::string>{"data:image/"});
  // An id that names no book still succeeds with null.
  auto none = call("save_thumbnail", R"({"id":"nobody","dataUrl":"data:image/png;base64,AA"})");
  ASSERT_EQ(none.kind, Kind::Ok);
  EXPECT_TRUE(none.value.is_null());
}

// --- update_document_meta

TEST_F(DocumentCommands, MetadataUpdates) {
  // Titles are trimmed of whitespace, the ideographic space included; sourceLanguage is stored
  // untrimmed; a null title, pageCount or hasTextLayer leaves the field unchanged, while a null
  // sourceLanguage clears it and an absent one leaves it.
  const std::string id = opened_id(text_pdf("a.pdf"));
  const auto update = [&](const std::string& fields) {
    return call("update_document_meta", R"({"update":{"id":")" + id + "\"" + fields + "}}");
  };
  auto out = update(
      R"(,"title":" \n New Title\u3000\t","pageCount":12,"sourceLanguage":"de","hasTextLayer":true)");
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump() << out.text;
  EXPECT_EQ(out.value["title"], "New Title");
  EXPECT_EQ(out.value["pageCount"], 12);
  EXPECT_EQ(out.value["sourceLanguage"], "de");
  EXPECT_EQ(out.value["hasTextLayer"], true);
  EXPECT_EQ(out.value["id"], id);

  // sourceLanguage absent: unchanged; null title, pageCount, hasTextLayer: unchanged.
  out = update(R"(,"title":null,"pageCount":null,"hasTextLayer":false)");
  EXPECT_EQ(out.value["sourceLanguage"], "de");
  EXPECT_EQ(out.value["title"], "New Title");
  EXPECT_EQ(out.value["pageCount"], 12);
  EXPECT_EQ(out.value["hasTextLayer"], false);

  // sourceLanguage null: cleared.
  out = update(R"(,"sourceLanguage":null)");
  EXPECT_TRUE(out.value["sourceLanguage"].is_null());
  out = update(R"(,"sourceLanguage":"  pt-BR ")");
  EXPECT_EQ(out.value["sourceLanguage"], "  pt-BR ");  // stored unchanged

  // The id alone changes nothing and answers the book.
  const auto before = call("reopen_document", R"({"id":")" + id + R"("})").value["document"];
  // With only the id the answer equals the stored book as reopen gives it.
  out = update("");
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(out.value, before);

  // A title of only whitespace is trimmed to empty, not refused.
  out = update(R"(,"title":" \t ")");
  EXPECT_EQ(out.value["title"], "");

  expect_error(call("update_document_meta", R"({"update":{"id":"nobody","pageCount":3}})"),
               "not_found", "Not found: document nobody");
}

TEST_F(DocumentCommands, MetadataRecordsThatCannotBeReadAreRefused) {
  // Refused: no update, an update that is not an object, one without an id, a negative page count,
  // 4294967296 (one past the largest 32-bit unsigned value) and fields of the wrong type.
  for (const char* args : {R"({})", R"({"update":[]})", R"({"update":{"title":"x"}})",
                           R"({"update":{"id":"a","pageCount":-1}})",
                           R"({"update":{"id":"a","pageCount":4294967296}})",
                           R"({"update":{"id":"a","sourceLanguage":5}})",
                           R"({"update":{"id":"a","hasTextLayer":"yes"}})"}) {
    auto out = call("update_document_meta", args);
    ASSERT_EQ(out.kind, Kind::Refused) << args;
    EXPECT_TRUE(out.text.starts_with("invalid args `update` for command `update_document_meta`: "))
        << out.text;
  }
  auto out = call("update_document_meta", R"({"update":{"id":"a","pageCount":2.5}})");
  // A fractional page count is refused with a message naming the DocumentMetaUpdate struct.
  EXPECT_NE(out.text.find("struct DocumentMetaUpdate"), std::string::npos) << out.text;
}

// --- read_document_bytes

TEST_F(DocumentCommands, ReadingBytesAnswersTheFileExactly) {
  // An image-only PDF is opened, then marked removed: its bytes are still answered exactly.
  const auto path = books() / "image.pdf";
  fs::create_directories(books());
  pdf::write(path, pdf::image_only_document(2, 300, 300));
  const std::string id = opened_id(path);
  exec_ok(*db(), "UPDATE documents SET removed = 1");
  auto out = call("read_document_bytes", R"({"id":")" + id + R"("})");
  ASSERT_EQ(out.kind, Kind::Bytes);
  EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), read_file(path));
  EXPECT_EQ(out.bytes.size(), fs::file_size(path));
  expect_error(call("read_document_bytes", R"({"id":"nobody"})"), "not_found",
               "Not found: document nobody");
}

// --- save_reading_progress

TEST_F(DocumentCommands, SavingProgress) {
  // Out-of-range values are clamped: page 0 to 1, scroll 1.7 to 1.0, zoom 0.05 to 0.1, rotation
  // 450 to 90; the given updatedAt is replaced by a current time.
  const std::string id = opened_id(text_pdf("a.pdf"));
  const auto save = [&](const std::string& fields) {
    return call("save_reading_progress",
                R"({"progress":{"documentId":")" + id + "\"," + fields + "}}");
  };
  auto out = save(
      R"("pageNumber":0,"scrollFraction":1.7,"zoom":0.05,"viewMode":"single","rotation":450,"updatedAt":"1990-01-01T00:00:00.000Z")");
  ASSERT_EQ(out.kind, Kind::Ok) << out.text << out.value.dump();
  EXPECT_TRUE(out.value.is_null());
  auto p = call("reopen_document", R"({"id":")" + id + R"("})").value["progress"];
  EXPECT_EQ(p["pageNumber"], 1);
  EXPECT_EQ(p["scrollFraction"], 1.0);
  EXPECT_EQ(p["zoom"], 0.1);
  EXPECT_EQ(p["rotation"], 90);
  EXPECT_GT(p["updatedAt"].get<std::string>(), "2020");

  // Negative, fractional and too-large page numbers are refused, and the stored page stays 1.
  for (const char* page : {"-1", "2.5", "4294967296"}) {
    out = save(std::string(R"("pageNumber":)") + page +
               R"(,"scrollFraction":0,"zoom":1,"viewMode":"single","rotation":0)");
    ASSERT_EQ(out.kind, Kind::Refused) << page;
    EXPECT_TRUE(
        out.text.starts_with("invalid args `progress` for command `save_reading_progress`: "))
        << out.text;
    EXPECT_NE(out.text.find("struct ReadingProgress"), std::string::npos) << out.text;
  }
  EXPECT_EQ(integer(*db(), "SELECT page_number FROM reading_progress"), 1);

  out = call(
      "save_reading_progress",
      R"({"progress":{"documentId":"nobody","pageNumber":1,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":0}})");
  // A position for an unknown book fails the foreign key and is reported as a database error.
  expect_error(out, "database", "Database error: FOREIGN KEY constraint failed");

  // A book marked removed can still save its position.
  exec_ok(*db(), "UPDATE documents SET removed = 1");
  EXPECT_EQ(save(R"("pageNumber":5,"scrollFraction":0,"zoom":1,"viewMode":"c","rotation":0)").kind,
            Kind::Ok);
}

}  // namespace
}  // namespace zorvane::commands
