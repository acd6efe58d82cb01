// The study records through zorvane-cmd, one process per command, as a user runs it.
#include <gtest/gtest.h>

#include "base/json_strict.hpp"
#include "native/database/sqlite.hpp"
#include "tests/support/zorvane_cmd.hpp"

namespace zorvane::study {
namespace {

// gtest builds a new fixture, and so a new cmd_, for each TEST_F; add_book and run both reach the
// database through cmd_, so rows written directly are the rows the commands read.
class StudyCmd : public ::testing::Test {
 protected:
  // What one command run left behind: its exit code and its stdout parsed as JSON.
  struct Run {
    int exit_code;
    base::Json line;  // the one output line
  };
  // The first newline must sit at the last position, so the output is exactly one line. It is then
  // parsed strictly. On a parse failure the test is marked failed and line is a default Json, so
  // the later checks fail on content instead of reading a missing value.
  Run run(const std::string& command, const std::string& args = "{}") {
    auto r = cmd_.run(command, args);
    EXPECT_TRUE(r.out.ends_with("\n")) << r.out << r.err;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    auto line = base::parse_json_strict(r.out);
    EXPECT_TRUE(line.ok()) << r.out << r.err;
    return {r.exit_code, line.ok() ? *line : base::Json()};
  }
  // A book row, written straight into the database the commands use.
  void add_book(const std::string& id) {
    ASSERT_EQ(run("list_folders").exit_code, 0);  // creates and migrates the database
    auto db = database::Connection::open(cmd_.database_path().string());
    ASSERT_TRUE(db.ok());
    // ?1 fills both id and file_hash, so the book's hash equals its id. The title 'Ulysses' is
    // what list_vocabulary later reports as documentTitle.
    auto st = db->prepare(
        "INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, "
        "title, created_at) VALUES (?1, ?1, '/b.pdf', 'b.pdf', 1, 0, 'Ulysses', 'now')");
    ASSERT_TRUE(st.ok());
    st->bind(1, id);
    ASSERT_TRUE(st->run().ok());
  }
  test_support::ZorvaneCmdRunner cmd_;
};

// Two error shapes appear here: a refused command answers an object with kind, message and
// retryable, while a failed argument decode answers a bare string.
TEST_F(StudyCmd, FoldersAndTheirRefusals) {
  // The surrounding spaces are trimmed before the folder is stored, so the reply's name is
  // "Modernists".
  auto created = run("create_folder", R"({"name":"  Modernists "})");
  ASSERT_EQ(created.exit_code, 0);
  EXPECT_EQ(created.line["ok"]["name"], "Modernists");

  auto listed = run("list_folders");
  ASSERT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.line["ok"], base::Json::array({created.line["ok"]}));

  // "MODERNISTS" differs from the stored name only in case and is still refused with exit code 1.
  auto dup = run("create_folder", R"({"name":"MODERNISTS"})");
  EXPECT_EQ(dup.exit_code, 1);
  EXPECT_EQ(
      dup.line.dump(),
      R"({"error":{"kind":"unsupported","message":"There's already a folder called \"MODERNISTS\".","retryable":false}})");

  // The missing id stops the run at argument decoding, before rename_folder does anything.
  auto refused = run("rename_folder", R"({"name":"x"})");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(
      refused.line.dump(),
      R"({"error":"invalid args `id` for command `rename_folder`: command rename_folder missing required key id"})");
}

TEST_F(StudyCmd, RecordsOfABook) {
  add_book("book-1");
  auto note = run("create_note", R"({"note":{"documentId":"book-1","page":1,"body":" Yes "}})");
  ASSERT_EQ(note.exit_code, 0);
  EXPECT_EQ(note.line["ok"]["body"], "Yes");
  auto notes = run("list_notes", R"({"documentId":"book-1"})");
  EXPECT_EQ(notes.line["ok"], base::Json::array({note.line["ok"]}));

  auto sentence = run("save_sentence", R"({"sentence":{"documentId":"book-1","page":1,)"
                                       R"("text":"Stately, plump","origin":"selection"}})");
  ASSERT_EQ(sentence.exit_code, 0);
  // This save differs from the first in inner spacing, translation and origin, yet it answers the
  // first sentence's id. list_saved therefore still holds one sentence.
  auto again =
      run("save_sentence", R"({"sentence":{"documentId":"book-1","page":1,)"
                           R"("text":"Stately,  plump","translation":"x","origin":"box"}})");
  EXPECT_EQ(again.line["ok"]["id"], sentence.line["ok"]["id"]);
  auto saved = run("list_saved", R"({"documentId":"book-1"})");
  EXPECT_EQ(saved.line["ok"]["sentences"].size(), 1u);
  EXPECT_EQ(saved.line["ok"]["saving"], true);

  auto word = run("save_vocabulary", R"({"entry":{"language":"en","surfaceForm":"plump",)"
                                     R"("documentId":"book-1","sentence":"Stately, plump"}})");
  ASSERT_EQ(word.exit_code, 0);
  // "plu" matches "plump" as a substring. The context's title comes from the book row that
  // add_book wrote.
  auto words = run("list_vocabulary", R"({"query":"plu"})");
  ASSERT_EQ(words.line["ok"].size(), 1u);
  EXPECT_EQ(words.line["ok"][0]["contexts"][0]["documentTitle"], "Ulysses");

  auto folder = run("create_folder", R"({"name":"Joyce"})");
  // The folder id is spliced into the JSON text by string concatenation.
  auto moved = run("move_to_folder", R"({"documentId":"book-1","folderId":")" +
                                         folder.line["ok"]["id"].get<std::string>() + "\"}");
  ASSERT_EQ(moved.exit_code, 0);
  EXPECT_EQ(moved.line["ok"]["folderId"], folder.line["ok"]["id"]);

  // A body of only spaces trims to nothing and is refused with kind "internal".
  auto empty = run("create_note", R"({"note":{"documentId":"book-1","page":1,"body":"  "}})");
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.line.dump(),
            R"({"error":{"kind":"internal","message":"note is empty","retryable":false}})");
  // A page of 1.5 fails the u32 decode, so the whole entry is refused before the command runs.
  auto bad = run("save_vocabulary", R"({"entry":{"language":"en","surfaceForm":"a","page":1.5}})");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(
      bad.line.dump(),
      R"({"error":"invalid args `entry` for command `save_vocabulary`: invalid type: number, expected u32"})");
}

}  // namespace
}  // namespace zorvane::study
