// The study-record commands through the dispatcher: arguments, answers and error records.
#include <gtest/gtest.h>

#include "tests/support/study_fixture.hpp"

namespace zorvane::commands {
namespace {

using Kind = Outcome::Kind;
using test_support::error_message;

// Fixture that adds one book, "Dubliners", per test; its id in book_ goes into every request that
// names a document. The helpers split outcomes three ways: Ok answers, Error records with a kind
// and a message, and Refused calls whose text names the bad argument.
class StudyCommands : public test_support::StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    book_ = add_book("Dubliners");
  }
  // Expects Ok and returns the answer. On failure the message shows the name, the arguments, the
  // answer and the text, and the value is still returned so the test carries on.
  base::OrderedJson ok(std::string_view name, const std::string& args) {
    auto out = call(name, args);
    EXPECT_EQ(out.kind, Kind::Ok) << name << " " << args << " -> " << out.value.dump() << out.text;
    return out.value;
  }
  // Expects an Error outcome whose record matches exactly, e.g. kind "not_found" with message "Not
  // found: folder gone".
  void expect_error(std::string_view name, const std::string& args, std::string_view kind,
                    std::string_view message) {
    SCOPED_TRACE(std::string(name) + " " + args);
    auto out = call(name, args);
    ASSERT_EQ(out.kind, Kind::Error) << out.value.dump() << out.text;
    EXPECT_EQ(out.value["kind"], kind);
    EXPECT_EQ(out.value["message"], message);
  }
  // Expects a Refused outcome whose text has the form "invalid args `key` for command `name`:
  // why", the same form the settings refusals use.
  void expect_refused(std::string_view name, const std::string& args, std::string_view key,
                      std::string_view why) {
    SCOPED_TRACE(std::string(name) + " " + args);
    auto out = call(name, args);
    ASSERT_EQ(out.kind, Kind::Refused) << out.value.dump();
    EXPECT_EQ(out.text, "invalid args `" + std::string(key) + "` for command `" +
                            std::string(name) + "`: " + std::string(why));
  }
  std::string book_;
};

TEST_F(StudyCommands, Folders) {
  EXPECT_EQ(ok("list_folders", "{}").dump(), "[]");
  auto created = ok("create_folder", R"({"name":"  Irish\u3000writers "})");
  EXPECT_EQ(created["name"], "Irish writers");
  const std::string id = created["id"];
  EXPECT_EQ(ok("list_folders", "{}").dump(), "[" + created.dump() + "]");

  // Renaming a folder to a case variant of its own name is accepted, and createdAt is kept.
  auto renamed = ok("rename_folder", R"({"id":")" + id + R"(","name":"IRISH WRITERS"})");
  EXPECT_EQ(renamed["name"], "IRISH WRITERS");
  EXPECT_EQ(renamed["createdAt"], created["createdAt"]);

  auto moved =
      ok("move_to_folder", R"({"documentId":")" + book_ + R"(","folderId":")" + id + "\"}");
  EXPECT_EQ(moved["id"], book_);
  EXPECT_EQ(moved["title"], "Dubliners");
  EXPECT_EQ(moved["folderId"], id);
  // The answer is the whole document record, 12 keys, not just the folder fields.
  EXPECT_EQ(moved.size(), 12u);
  EXPECT_EQ(
      ok("move_to_folder", R"({"documentId":")" + book_ + R"(","folderId":null})")["folderId"],
      nullptr);
  ok("move_to_folder", R"({"documentId":")" + book_ + R"(","folderId":")" + id + "\"}");
  // Omitting folderId acts like null and takes the book out of the folder. folder_updated_at is
  // left set rather than NULL.
  EXPECT_EQ(ok("move_to_folder", R"({"documentId":")" + book_ + "\"}")["folderId"], nullptr);
  EXPECT_NE(texts("SELECT folder_updated_at FROM documents WHERE id = ?1", {book_}).at(0), "NULL");

  ok("move_to_folder", R"({"documentId":")" + book_ + R"(","folderId":")" + id + "\"}");
  // Deleting a folder that holds a book succeeds and clears the book's folder_id; deleting an
  // unknown id also answers null.
  EXPECT_EQ(ok("delete_folder", R"({"id":")" + id + "\"}"), nullptr);
  EXPECT_EQ(ok("delete_folder", R"({"id":"nothing"})"), nullptr);
  EXPECT_EQ(texts("SELECT folder_id FROM documents WHERE id = ?1", {book_}).at(0), "NULL");
  EXPECT_EQ(ok("list_folders", "{}").dump(), "[]");
}

TEST_F(StudyCommands, FolderErrors) {
  auto a = ok("create_folder", R"({"name":"Novels"})");
  // A blank name, or a name equal to an existing one ignoring case, is an "unsupported" error
  // rather than a refusal. The message quotes the new name as typed.
  expect_error("create_folder", R"({"name":" \t "})", "unsupported", "Give the folder a name.");
  expect_error("create_folder", R"({"name":"novels"})", "unsupported",
               "There's already a folder called \"novels\".");
  expect_error("rename_folder", R"({"id":"gone","name":"x"})", "not_found",
               "Not found: folder gone");
  expect_error("move_to_folder", R"({"documentId":")" + book_ + R"(","folderId":"gone"})",
               "not_found", "Not found: folder gone");
  expect_error("move_to_folder",
               R"({"documentId":"no-book","folderId":")" + a["id"].get<std::string>() + "\"}",
               "not_found", "Not found: document no-book");
  // IFNULL maps NULL to '-', so "--" shows both folder columns stayed NULL through the failed
  // moves.
  EXPECT_EQ(texts("SELECT IFNULL(folder_id, '-') || IFNULL(folder_updated_at, '-') FROM documents"),
            std::vector<std::string>{"--"})
      << "failed moves leave the book untouched";

  // Refusals come from argument reading, when a key is missing or has the wrong JSON type, before
  // any feature code runs.
  expect_refused("create_folder", "{}", "name", "command create_folder missing required key name");
  expect_refused("create_folder", R"({"name":5})", "name",
                 "invalid type: integer, expected a string");
  expect_refused("rename_folder", R"({"name":"x"})", "id",
                 "command rename_folder missing required key id");
  expect_refused("delete_folder", "{}", "id", "command delete_folder missing required key id");
  expect_refused("move_to_folder", R"({"folderId":"x"})", "documentId",
                 "command move_to_folder missing required key documentId");
  expect_refused("move_to_folder", R"({"documentId":"d","folderId":3})", "folderId",
                 "invalid type: integer, expected a string");
}

TEST_F(StudyCommands, Notes) {
  // Body and quote are trimmed, and a quote that trims to nothing is stored as null.
  auto note = ok("create_note", R"({"note":{"documentId":")" + book_ +
                                    R"(","page":3,"body":"  Araby \n","quote":"   "}})");
  EXPECT_EQ(note["body"], "Araby");
  EXPECT_EQ(note["quote"], nullptr);
  EXPECT_EQ(note["page"], 3);
  EXPECT_EQ(note["documentId"], book_);
  std::vector<std::string> keys;
  for (const auto& [k, v] : note.items()) keys.push_back(k);
  // The record keeps this key order, and the dump preserves it.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "documentId", "page", "body", "quote",
                                            "createdAt", "updatedAt"}));
  // A note may also arrive as an array in field order: documentId, page, body, quote.
  auto from_array = ok("create_note", R"({"note":[")" + book_ + R"(",1,"Eveline","\tq "]})");
  EXPECT_EQ(from_array["quote"], "q");

  const std::string id = note["id"];
  auto updated = ok("update_note", R"({"id":")" + id + R"(","body":" The Dead "})");
  EXPECT_EQ(updated["body"], "The Dead");
  EXPECT_EQ(updated["createdAt"], note["createdAt"]);

  auto list = ok("list_notes", R"({"documentId":")" + book_ + "\"}");
  ASSERT_EQ(list.size(), 2u);
  // The page 1 note, though created second, lists before the page 3 note, so the listing is not in
  // creation order.
  EXPECT_EQ(list[0]["body"], "Eveline");
  EXPECT_EQ(list[1], updated);

  EXPECT_EQ(ok("delete_note", R"({"id":")" + id + "\"}"), nullptr);
  // Deleting an id that is already gone still answers null.
  EXPECT_EQ(ok("delete_note", R"({"id":")" + id + "\"}"), nullptr);
  EXPECT_EQ(ok("list_notes", R"({"documentId":"nothing"})").dump(), "[]");
}

TEST_F(StudyCommands, NoteErrors) {
  auto note =
      ok("create_note", R"({"note":{"documentId":")" + book_ + R"(","page":1,"body":"b"}})");
  expect_error("create_note",
               R"({"note":{"documentId":")" + book_ + R"(","page":1,"body":" \u3000"}})",
               "internal", "note is empty");
  expect_error("create_note", R"({"note":{"documentId":"no-book","page":1,"body":"b"}})",
               "database", "Database error: FOREIGN KEY constraint failed");
  expect_error("update_note", R"({"id":"nothing","body":"b"})", "not_found",
               "Not found: note nothing");
  // The emptiness check runs before the lookup: an unknown id with a blank body gives "note is
  // empty", not not_found.
  expect_error("update_note", R"({"id":"nothing","body":"\n"})", "internal", "note is empty");
  auto empty = call("update_note", R"({"id":"x","body":""})");
  // The full error record carries kind, message and retryable false.
  EXPECT_EQ(empty.value.dump(),
            R"({"kind":"internal","message":"note is empty","retryable":false})");

  expect_refused("create_note", "{}", "note", "command create_note missing required key note");
  // page must fit in an unsigned 32-bit value, so -1 is refused while the record is read.
  expect_refused("create_note", R"({"note":{"documentId":"d","page":-1,"body":"b"}})", "note",
                 "invalid value: integer `-1`, expected u32");
  expect_refused("create_note", R"({"note":{"documentId":"d","body":"b"}})", "note",
                 "missing field `page`");
  expect_refused("update_note", R"({"id":"x"})", "body",
                 "command update_note missing required key body");
  expect_refused("list_notes", "{}", "documentId",
                 "command list_notes missing required key documentId");
  expect_refused("delete_note", R"({"id":null})", "id",
                 "command delete_note missing required key id");
  // Only the first valid note was stored; none of the errors or refusals wrote a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 1);
  (void)note;
}

TEST_F(StudyCommands, SavedSentences) {
  const std::string req =
      R"({"sentence":{"documentId":")" + book_ +
      R"(","page":2,"text":" Eveline ","translation":null,"origin":"selection"}})";
  auto first = ok("save_sentence", req);
  EXPECT_EQ(first["text"], "Eveline");
  EXPECT_EQ(first["translation"], nullptr);
  auto second = ok("save_sentence",
                   R"({"sentence":[")" + book_ + R"j(",2,"Eveline\u200E","Eveline (en)","box"]})j");
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["origin"], "selection");
  EXPECT_EQ(second["translation"], "Eveline (en)");

  // A sentence with origin "page" goes to pageTexts with source "text", not to sentences.
  ok("save_sentence",
     R"({"sentence":{"documentId":")" + book_ +
         R"(","page":2,"text":"Whole page.","translation":"Ganze Seite.","origin":"page"}})");
  auto list = ok("list_saved", R"({"documentId":")" + book_ + "\"}");
  // Only one sentence is listed, because the second save reused the first one's record.
  EXPECT_EQ(
      list.dump(),
      R"({"sentences":[)" + second.dump() +
          R"(],"pageTexts":[{"page":2,"text":"Whole page.","translation":"Ganze Seite.","source":"text","createdAt":")" +
          list["pageTexts"][0]["createdAt"].get<std::string>() + R"("}],"saving":true})");

  EXPECT_EQ(ok("delete_sentence", R"({"id":")" + first["id"].get<std::string>() + "\"}"), nullptr);
  EXPECT_EQ(ok("delete_sentence", R"({"id":"nothing"})"), nullptr);

  // With storing turned off, save_sentence answers null and the listing reports saving false.
  set_store_translations(false);
  EXPECT_EQ(ok("save_sentence", req), nullptr);
  EXPECT_EQ(ok("list_saved", R"({"documentId":"nothing"})").dump(),
            R"({"sentences":[],"pageTexts":[],"saving":false})");
}

TEST_F(StudyCommands, SavedSentenceErrors) {
  auto with = [&](const char* text, const char* origin) {
    return R"({"sentence":{"documentId":")" + book_ + R"(","page":1,"text":")" + text +
           R"(","origin":")" + origin + "\"}}";
  };
  expect_error("save_sentence", with(" \\t ", "selection"), "internal", "sentence is empty");
  // Origins are case-sensitive: "Box" is unknown while "box" and "selection" are accepted.
  expect_error("save_sentence", with("x", "Box"), "internal", "unknown sentence origin Box");
  expect_error("save_sentence",
               R"({"sentence":{"documentId":"no-book","page":1,"text":"x","origin":"box"}})",
               "database", "Database error: FOREIGN KEY constraint failed");
  expect_refused("save_sentence", "{}", "sentence",
                 "command save_sentence missing required key sentence");
  expect_refused("save_sentence", R"({"sentence":{"documentId":"d","page":1,"text":"x"}})",
                 "sentence", "missing field `origin`");
  // The array form needs all five elements, translation included, even when it is null.
  expect_refused("save_sentence", R"({"sentence":["d",1,"x","box"]})", "sentence",
                 "invalid length 4, expected struct SaveSentenceRequest with 5 elements");
  expect_refused("list_saved", "{}", "documentId",
                 "command list_saved missing required key documentId");
  expect_refused("delete_sentence", R"({"id":1})", "id",
                 "invalid type: integer, expected a string");
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_sentences"), 0);
}

TEST_F(StudyCommands, Vocabulary) {
  auto entry =
      ok("save_vocabulary", R"({"entry":{"language":"en","surfaceForm":" snow ","lemma":null,)"
                            R"("translation":"neige","documentId":")" +
                                book_ + R"(","page":224,"sentence":"Snow was general."}})");
  // The saved entry has surfaceForm trimmed, notes null and familiarity "new". It carries one
  // context that includes the document's title.
  EXPECT_EQ(entry.dump(),
            R"({"id":")" + entry["id"].get<std::string>() +
                R"(","language":"en","surfaceForm":"snow","lemma":null,"translation":"neige",)"
                R"("notes":null,"familiarity":"new","createdAt":")" +
                entry["createdAt"].get<std::string>() + R"(","contexts":[{"documentId":")" + book_ +
                R"(","documentTitle":"Dubliners","page":224,"sentence":"Snow was general."}]})");
  const std::string id = entry["id"];
  EXPECT_EQ(ok("set_vocabulary_familiarity",
               R"({"id":")" + id + R"(","familiarity":"known"})")["familiarity"],
            "known");
  // Notes are stored untrimmed, unlike surfaceForm, and omitting them in the next call clears
  // them.
  EXPECT_EQ(ok("update_vocabulary_notes", R"({"id":")" + id + R"(","notes":" falling "})")["notes"],
            " falling ");
  EXPECT_EQ(ok("update_vocabulary_notes", R"({"id":")" + id + "\"}")["notes"], nullptr);
  ok("save_vocabulary", R"({"entry":{"language":"de","surfaceForm":"Schnee"}})");

  EXPECT_EQ(ok("list_vocabulary", "{}").size(), 2u);
  // A null query counts as no query.
  EXPECT_EQ(ok("list_vocabulary", R"({"language":"en","query":null})").size(), 1u);
  // The query matches the translation case-insensitively: "NEI" finds "neige".
  EXPECT_EQ(ok("list_vocabulary", R"({"query":"NEI"})")[0]["id"], id);
  EXPECT_EQ(ok("list_vocabulary", R"({"language":"fr"})").dump(), "[]");

  EXPECT_EQ(ok("delete_vocabulary", R"({"id":")" + id + "\"}"), nullptr);
  EXPECT_EQ(ok("delete_vocabulary", R"({"id":")" + id + "\"}"), nullptr);
  EXPECT_EQ(ok("list_vocabulary", "{}").size(), 1u);
}

TEST_F(StudyCommands, VocabularyErrors) {
  // A lone no-break space counts as an empty word.
  expect_error("save_vocabulary", R"({"entry":{"language":"en","surfaceForm":"\u00A0"}})",
               "internal", "word is empty");
  // Familiarity values are case-sensitive and are checked before the lookup, so id x gets the
  // value error first.
  expect_error("set_vocabulary_familiarity", R"({"id":"x","familiarity":"Known"})", "internal",
               "unknown familiarity Known");
  expect_error("set_vocabulary_familiarity", R"({"id":"x","familiarity":"known"})", "not_found",
               "Not found: vocabulary x");
  expect_error("update_vocabulary_notes", R"({"id":"x","notes":"n"})", "not_found",
               "Not found: vocabulary x");
  expect_refused("save_vocabulary", R"({"entry":{"language":"en"}})", "entry",
                 "missing field `surfaceForm`");
  expect_refused("save_vocabulary", R"({"entry":{"language":"en","surfaceForm":"a","page":-1}})",
                 "entry", "invalid value: integer `-1`, expected u32");
  expect_refused("save_vocabulary", "{}", "entry",
                 "command save_vocabulary missing required key entry");
  expect_refused("list_vocabulary", R"({"language":3})", "language",
                 "invalid type: integer, expected a string");
  expect_refused("set_vocabulary_familiarity", R"({"id":"x"})", "familiarity",
                 "command set_vocabulary_familiarity missing required key familiarity");
  expect_refused("update_vocabulary_notes", R"({"id":"x","notes":false})", "notes",
                 "invalid type: boolean, expected a string");
  expect_refused("delete_vocabulary", "{}", "id",
                 "command delete_vocabulary missing required key id");
  // No vocabulary row was stored by any of the failed calls.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary"), 0);
}

}  // namespace
}  // namespace zorvane::commands
