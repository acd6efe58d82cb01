/*
 * Checks that the listed-document writers give byte-exact compact JSON for three books: one with
 * every field set, one with every optional absent and its file gone, and one with awkward text and
 * extreme numbers. Each book's text is built by write_listed_document_head followed by
 * write_listed_document_tail and compared with its expected string. That string is then cut into
 * its document members and its progress member. The cuts check that document_to_json and
 * write_opened_document_json, once dumped, give the very same bytes as the text writers.
 */
#include "native/documents/library.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvane::documents {
namespace {

// One row of a listing as the head and tail writers take it: the document, its optional position
// and thumbnail, and whether its file is gone.
struct ListedDocument {
  Document document;
  std::optional<ReadingProgress> progress;
  std::optional<std::string> thumbnail;
  bool file_missing = false;
};

// Indent -1 gives compact text and ensure_ascii false keeps non-ASCII as raw UTF-8. The replace
// handler turns invalid bytes into U+FFFD instead of throwing, which matches what the text writer
// does with the 0xFF in the third book's file name.
std::string dumped(const base::OrderedJson& value) {
  return value.dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
}

std::vector<ListedDocument> books() {
  ListedDocument full;
  // Positional, so the values follow Document's member order; the expected text shows where each
  // lands, e.g. 312 as pageCount, true as syncEnabled and "folder-1" as folderId.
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
  // The expected text prints the scroll fraction with the same sixteen digits, so the number
  // writer must keep a double's full digits.
  full.progress = ReadingProgress{"3f1c-id", 17,  0.3333333333333333,        1.25,
                                  "single",  270, "2024-02-01T10:11:12.345Z"};
  full.thumbnail = "data:image/jpeg;base64,/9j/4AAQ+/=";

  // A default Document writes its empty strings as "" and its empty optionals as null, as the
  // second expected text shows.
  ListedDocument empty;  // every optional absent, the file gone
  empty.document.id = "id-2";
  empty.document.created_at = "2024-01-01T00:00:00.000Z";
  empty.file_missing = true;

  // Multi-byte UTF-8, a quote and a backslash in the path, a lone 0xFF byte in the name, control
  // characters and U+2028 in the title, the largest u32 page count and an empty createdAt.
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
  // Zoom 8 and scroll 0 come out as 8.0 and 0.0, so whole doubles keep their ".0", while rotation
  // -90 is written as is.
  unusual.progress =
      ReadingProgress{"id-3", 0, 0, 8, "continuous", -90, std::nullopt};  // as stored, unclamped
  // An empty thumbnail is written as "" and not null, so empty and absent stay apart.
  unusual.thumbnail = "";
  return {full, empty, unusual};
}

// Key order, nulls for what is absent, escapes and replaced bytes, numbers as the front end
// reads them.
TEST(ListedDocumentsText, KeyOrderNullsAndEscapes) {
  const std::string expected[] = {
      R"({"id":"3f1c-id","fileHash":")" + std::string(64, 'a') +
          R"(","filePath":"/home/reader/Books/Der Prozess.pdf","fileName":"Der Prozess.pdf",)"
          R"("title":"Der Prozess","pageCount":312,"sourceLanguage":"de","hasTextLayer":true,)"
          R"("createdAt":"2024-01-01T00:00:00.000Z","lastOpenedAt":"2024-02-01T10:11:12.345Z",)"
          R"("syncEnabled":true,"folderId":"folder-1","progress":{"documentId":"3f1c-id",)"
          R"("pageNumber":17,"scrollFraction":0.3333333333333333,"zoom":1.25,"viewMode":"single",)"
          R"("rotation":270,"updatedAt":"2024-02-01T10:11:12.345Z"},)"
          R"("thumbnail":"data:image/jpeg;base64,/9j/4AAQ+/=","fileMissing":false})",
      R"({"id":"id-2","fileHash":"","filePath":"","fileName":"","title":"","pageCount":null,)"
      R"("sourceLanguage":null,"hasTextLayer":null,"createdAt":"2024-01-01T00:00:00.000Z",)"
      R"("lastOpenedAt":null,"syncEnabled":false,"folderId":null,"progress":null,)"
      R"("thumbnail":null,"fileMissing":true})",
      R"({"id":"id-3","fileHash":"h","filePath":"/b)"
      "\xC3\xBC"
      R"(cher/)"
      "\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x93\x96"
      R"( \"q\"\\.pdf","fileName":"bad )"
      "\xEF\xBF\xBD"  // the invalid byte replaced
      R"( name.pdf","title":"Line\nbreak\ttab \u0001 )"
      "\xE2\x80\xA8"  // kept as UTF-8
      R"(","pageCount":4294967295,"sourceLanguage":"ja","hasTextLayer":false,"createdAt":"",)"
      R"("lastOpenedAt":null,"syncEnabled":false,"folderId":null,)"
      R"("progress":{"documentId":"id-3","pageNumber":0,"scrollFraction":0.0,"zoom":8.0,)"
      R"("viewMode":"continuous","rotation":-90,"updatedAt":null},"thumbnail":"",)"
      R"("fileMissing":false})",
  };
  const auto listed = books();
  // Each book needs an expected text, or the indexed loop below would read past the array.
  ASSERT_EQ(listed.size(), std::size(expected));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto& book = listed[i];
    std::string text;
    write_listed_document_head(book.document, book.progress, book.thumbnail, text);
    // The tail adds the fileMissing member and the closing brace after the head's thumbnail
    // member.
    write_listed_document_tail(book.file_missing, text);
    EXPECT_EQ(text, expected[i]);
    // The trees read back from the text keep its bytes.
    const std::size_t progress_at = expected[i].find(R"(,"progress":)");
    const std::size_t thumbnail_at = expected[i].find(R"(,"thumbnail":)");
    const std::string members = expected[i].substr(1, progress_at - 1);
    const std::string progress = expected[i].substr(progress_at, thumbnail_at - progress_at);
    // The tree form carries only the document's own members, so its dump is those members in
    // braces.
    EXPECT_EQ(dumped(document_to_json(book.document)), "{" + members + "}");
    // The opened form nests the document under "document" and follows it with the same progress
    // member the listing writes.
    EXPECT_EQ(dumped(write_opened_document_json(book.document, book.progress)),
              R"({"document":{)" + members + "}" + progress + "}");
  }
}

}  // namespace
}  // namespace zorvane::documents
