#include "native/documents/library.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvane::documents {
namespace {

struct ListedDocument {
  Document document;
  std::optional<ReadingProgress> progress;
  std::optional<std::string> thumbnail;
  bool file_missing = false;
};

// The listed book as a tree, built from the record writers every other answer uses.
base::OrderedJson listed_tree(const ListedDocument& book) {
  base::OrderedJson entry = base::OrderedJson::object();
  write_document_json(book.document, entry);
  write_progress_member(entry, book.progress);
  entry["thumbnail"] =
      book.thumbnail ? base::OrderedJson(*book.thumbnail) : base::OrderedJson(nullptr);
  entry["fileMissing"] = book.file_missing;
  return entry;
}

std::string dumped(const base::OrderedJson& value) {
  return value.dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
}

std::vector<ListedDocument> books() {
  ListedDocument full;
  full.document = {"3f1c-id",
                   std::string(64, 'a'),
                   "/home/reader/Books/Der Prozess.pdf",
                   "Der Prozess.pdf",
                   "Der Prozess",
                   312,
                   "de",
                   true,
                   "2024-01-01T00:00:00.000Z",
                   "2024-02-01T10:11:12.345Z",
                   true,
                   "folder-1"};
  full.progress = ReadingProgress{"3f1c-id", 17,  0.3333333333333333,        1.25,
                                  "single",  270, "2024-02-01T10:11:12.345Z"};
  full.thumbnail = "data:image/jpeg;base64,/9j/4AAQ+/=";

  ListedDocument empty;  // every optional absent, the file gone
  empty.document.id = "id-2";
  empty.document.created_at = "2024-01-01T00:00:00.000Z";
  empty.file_missing = true;

  ListedDocument unusual;
  unusual.document = {"id-3",
                      "h",
                      "/b\xC3\xBC"
                      "cher/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x93\x96 \"q\"\\.pdf",
                      "bad \xFF name.pdf",
                      "Line\nbreak\ttab \x01 \xE2\x80\xA8",
                      std::numeric_limits<std::uint32_t>::max(),
                      "ja",
                      false,
                      "",
                      std::nullopt,
                      false,
                      std::nullopt};
  unusual.progress =
      ReadingProgress{"id-3", 0, 0, 8, "continuous", -90, std::nullopt};  // as stored, unclamped
  unusual.thumbnail = "";
  return {full, empty, unusual};
}

TEST(ListedDocumentsText, EachBookIsWrittenAsItsTreeDumps) {
  for (const auto& book : books()) {
    std::string text;
    write_listed_document_head(book.document, book.progress, book.thumbnail, text);
    write_listed_document_tail(book.file_missing, text);
    EXPECT_EQ(text, dumped(listed_tree(book)));
  }
}

}  // namespace
}  // namespace zorvane::documents
