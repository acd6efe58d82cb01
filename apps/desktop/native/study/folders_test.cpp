/*
 * Tests for the folder operations, run against the study fixture's database. Names are cleaned by
 * collapsing white space and then cutting to 100 characters. A name is refused when it is blank or
 * taken by another folder under ASCII-only case folding. Rename and delete stamp every book in the
 * folder, while only synced books reach the outbox; listing ignores ASCII case. The two helpers
 * read a book's folder_id and folder_updated_at straight from the documents table, so a test can
 * compare them before and after a call.
 */
#include "native/study/folders.hpp"

#include <gtest/gtest.h>

#include "tests/support/study_fixture.hpp"

namespace zorvane::study {
namespace {

using test_support::StudyTest;

// Concatenates s n times; with zero or a negative n it gives an empty string. It builds names at
// and just past the 100-character limit.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Folders : public StudyTest {
 protected:
  // The fixture reads folder_id as text, and .at(0) throws when the id matches no row. A book that
  // is in no folder reads back as the text "NULL" in the tests below.
  std::string folder_of(const std::string& book) {
    return texts("SELECT folder_id FROM documents WHERE id = ?1", {book}).at(0);
  }
  // Stamps come back as text, so the EXPECT_GE below compares them in string order.
  std::string stamp_of(const std::string& book) {
    return texts("SELECT folder_updated_at FROM documents WHERE id = ?1", {book}).at(0);
  }
};

TEST_F(Folders, NamesAreCleanedBeforeTheyAreStored) {
  struct Case {
    const char* name;
    std::string in;
    std::string stored;
  };
  // 100 of these make 300 bytes, so this case shows that the limit counts characters, not bytes.
  const std::string hundred_wide = repeat("\u6F22", 100);  // three bytes each
  // In the last case the three spaces before "c" first collapse to one, which gives 101
  // characters. The cut to 100 then leaves 99 b's and a trailing space, and that space is not
  // trimmed again.
  const Case cases[] = {
      {"outer and inner spaces", "  Short   stories ", "Short stories"},
      {"tabs and line breaks", "\tPoems\r\nof\n\nwar\t", "Poems of war"},
      {"no-break, line separator, ideographic space", "\u00A0Tag\u2028und\u3000Nacht\u3000",
       "Tag und Nacht"},
      {"150 characters keep their first 100", repeat("a", 150), repeat("a", 100)},
      {"100 wide characters stay whole", hundred_wide, hundred_wide},
      {"the cut comes after the join", repeat("b", 99) + "   c", repeat("b", 99) + " "},
  };
  // Each case creates a new folder, so every input must clean to a distinct name, or the duplicate
  // check would refuse a later case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = create_folder(state(), c.in);
    ASSERT_TRUE(folder.ok()) << app_error_message(folder.error());
    EXPECT_EQ(folder->name, c.stored);
    // Checks the stored row as well as the returned record.
    EXPECT_EQ(texts("SELECT name FROM folders WHERE id = ?1", {folder->id}).at(0), c.stored);
  }
}

TEST_F(Folders, BlankNamesAreRefused) {
  // Ordinary and Unicode white space both clean to nothing, so each input gets the same refusal as
  // the empty string.
  for (const char* blank : {"", "   ", "\t\n", "\u00A0\u2028\u3000"}) {
    SCOPED_TRACE(blank);
    auto r = create_folder(state(), blank);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), AppError::unsupported("Give the folder a name."));
  }
  // No refused call leaves a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 0);
}

TEST_F(Folders, DuplicatesIgnoreOnlyAsciiCase) {
  auto novels = create_folder(state(), "Novels");
  ASSERT_TRUE(novels.ok());

  // The candidate is cleaned before the comparison, and the message quotes the cleaned "novels",
  // not the stored "Novels".
  auto dup = create_folder(state(), "  novels ");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), AppError::unsupported("There's already a folder called \"novels\"."));

  EXPECT_TRUE(create_folder(state(), "\u00C9mile").ok());
  EXPECT_TRUE(create_folder(state(), "\u00E9mile").ok()) << "NOCASE folds ASCII letters only";

  // A folder may keep its name or change only its case.
  auto same = rename_folder(state(), novels->id, "Novels");
  ASSERT_TRUE(same.ok());
  // NOVELS passes the check because the folder's own id is excluded from the comparison; id and
  // created_at stay as they were.
  auto upper = rename_folder(state(), novels->id, "NOVELS");
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(upper->name, "NOVELS");
  EXPECT_EQ(upper->id, novels->id);
  EXPECT_EQ(upper->created_at, novels->created_at);
}

// A refused rename must leave both the name and the book's stamp unchanged, so the check runs
// before any write.
TEST_F(Folders, RenameToAnotherFoldersNameChangesNothing) {
  auto a = create_folder(state(), "Essays");
  auto b = create_folder(state(), "Plays");
  ASSERT_TRUE(a.ok() && b.ok());
  const std::string book = add_book("Hamlet");
  ASSERT_TRUE(place_in_folder(state(), book, b->id).ok());
  const std::string stamp = stamp_of(book);

  // ESSAYS matches Essays under ASCII case folding, and Essays belongs to folder a, not to folder
  // b, which is being renamed.
  auto r = rename_folder(state(), b->id, "ESSAYS");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), AppError::unsupported("There's already a folder called \"ESSAYS\"."));
  EXPECT_EQ(get_folder(state(), b->id)->name, "Plays");
  EXPECT_EQ(stamp_of(book), stamp);
}

// The empty name would give the unsupported error, so getting not_found here shows that the id is
// looked up first.
TEST_F(Folders, UnknownIdsAreNotFoundBeforeTheNameIsLookedAt) {
  auto r = rename_folder(state(), "no-such-folder", "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), AppError::not_found("folder no-such-folder"));
  EXPECT_EQ(app_error_message(r.error()), "Not found: folder no-such-folder");
}

// Three books are filed in shelf: one synced, one local and one removed. A fourth, synced book
// sits in other and must stay untouched.
TEST_F(Folders, RenameAndDeleteStampEveryBookOfTheFolder) {
  auto shelf = create_folder(state(), "Shelf");
  auto other = create_folder(state(), "Other");
  ASSERT_TRUE(shelf.ok() && other.ok());
  const std::string synced = add_book("Synced", true);
  const std::string local = add_book("Local");
  const std::string removed = add_book("Removed");
  const std::string elsewhere = add_book("Elsewhere", true);
  // Filing rows by a direct UPDATE skips place_in_folder, so nothing is stamped until the rename.
  exec("UPDATE documents SET removed = 1 WHERE id = ?1", {removed});
  exec("UPDATE documents SET folder_id = ?1 WHERE id IN (?2, ?3, ?4)",
       {shelf->id, synced, local, removed});
  exec("UPDATE documents SET folder_id = ?1 WHERE id = ?2", {other->id, elsewhere});
  EXPECT_TRUE(outbox().empty()) << "creating folders and filing rows by hand stamps nothing";

  ASSERT_TRUE(rename_folder(state(), shelf->id, "Shelf").ok()) << "an unchanged name stamps too";
  // The removed book is stamped like the others.
  for (const auto& book : {synced, local, removed}) EXPECT_NE(stamp_of(book), "NULL");
  EXPECT_EQ(stamp_of(elsewhere), "NULL");
  // Of the three stamped books only synced is a synced book, so the trigger queues exactly one
  // entry.
  EXPECT_EQ(outbox(), std::vector<std::string>{"book_folder " + synced + " upsert -"});

  const std::string before = stamp_of(synced);
  ASSERT_TRUE(delete_folder(state(), shelf->id).ok());
  EXPECT_FALSE(get_folder(state(), shelf->id).ok());
  for (const auto& book : {synced, local, removed}) {
    EXPECT_EQ(folder_of(book), "NULL");
    // GE rather than GT, because the delete may stamp within the same clock tick as the rename.
    EXPECT_GE(stamp_of(book), before);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 4) << "the books stay in the library";
  EXPECT_EQ(folder_of(elsewhere), other->id);
  // After the delete re-stamps synced, the count stays at one, so that book gains no second entry.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1);
}

TEST_F(Folders, DeletingAnUnknownFolderChangesNothing) {
  auto shelf = create_folder(state(), "Shelf");
  ASSERT_TRUE(shelf.ok());
  const std::string book = add_book("Book", true);
  ASSERT_TRUE(place_in_folder(state(), book, shelf->id).ok());
  const auto entries = outbox();
  ASSERT_TRUE(delete_folder(state(), "nothing").ok());
  EXPECT_EQ(outbox(), entries);
  EXPECT_EQ(folder_of(book), shelf->id);
}

TEST_F(Folders, ListIsOrderedByNameWithoutAsciiCase) {
  // An empty table lists as an empty vector, not as an error.
  auto empty = list_folders(state());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  for (const char* name : {"cherry", "Banana", "apple"})
    ASSERT_TRUE(create_folder(state(), name).ok());
  auto list = list_folders(state());
  ASSERT_TRUE(list.ok());
  std::vector<std::string> names;
  for (const auto& f : *list) names.push_back(f.name);
  // Plain byte order would put "Banana" first; folding ASCII case places it between apple and
  // cherry.
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Banana", "cherry"}));
}

TEST_F(Folders, RecordShape) {
  auto f = create_folder(state(), "Poetry");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->id.size(), 36u);
  // A 36-character id with '4' at index 14 matches the text form of a version 4 UUID.
  EXPECT_EQ(f->id[14], '4');
  EXPECT_EQ(f->created_at.size(), 24u);
  EXPECT_EQ(folder_to_json(*f).dump(),
            R"({"id":")" + f->id + R"(","name":"Poetry","createdAt":")" + f->created_at + "\"}");
}

}  // namespace
}  // namespace zorvane::study
