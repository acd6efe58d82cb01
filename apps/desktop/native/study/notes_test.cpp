/*
 * Tests for notes against the study fixture, where each test starts with one book that create()
 * files notes under. They cover trimming of body and quote and the refusal of blank bodies before
 * any look-up. They also cover the foreign-key failure for an unknown book, update and delete of
 * known and unknown ids, and list order when times tie. The remaining tests check the u32 range of
 * a stored page, outbox entries for synced books, the exact JSON text and the reading of create
 * requests.
 */
#include "native/study/notes.hpp"

#include <gtest/gtest.h>

#include "tests/support/study_fixture.hpp"

namespace zorvane::study {
namespace {

using test_support::StudyTest;

class Notes : public StudyTest {
 protected:
  // The fixture's setup must run first, since add_book writes to its database.
  void SetUp() override {
    StudyTest::SetUp();
    book_ = add_book("Moby Dick");
  }
  // Files a note under book_; the quote defaults to none.
  AppResult<Note> create(std::uint32_t page, std::string body,
                         std::optional<std::string> quote = std::nullopt) {
    return create_note(state(), CreateNoteRequest{book_, page, std::move(body), std::move(quote)});
  }
  std::string book_;
};

TEST_F(Notes, BodyAndQuoteAreTrimmedAtTheEndsOnly) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> quote;
    std::string stored_body;
    std::optional<std::string> stored_quote;
  };
  // The second case keeps inner runs of white space, unlike folder names. The third shows that
  // trim also removes no-break space, line separator and ideographic space at the ends.
  const Case cases[] = {
      {"spaces and a line break", "  Call me Ishmael.\n", std::nullopt, "Call me Ishmael.",
       std::nullopt},
      {"inner white space stays", "\ta  b\n\nc ", " x  y ", "a  b\n\nc", "x  y"},
      {"no-break, line separator, ideographic space", "\u00A0note\u2028", "\u3000quoted\u3000",
       "note", "quoted"},
      {"a quote of spaces is none", "body", "   ", "body", std::nullopt},
      {"an empty quote is none", "body", "", "body", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto note = create(3, c.body, c.quote);
    ASSERT_TRUE(note.ok()) << app_error_message(note.error());
    EXPECT_EQ(note->body, c.stored_body);
    EXPECT_EQ(note->quote, c.stored_quote);
    EXPECT_EQ(texts("SELECT body FROM notes WHERE id = ?1", {note->id}).at(0), c.stored_body);
    // Creation writes one timestamp into both columns.
    EXPECT_EQ(note->created_at, note->updated_at);
  }
}

TEST_F(Notes, BlankBodiesAreRefusedBeforeTheDatabase) {
  auto created = create(1, "kept");
  ASSERT_TRUE(created.ok());
  // Each blank input is tried on create, on an update of a real note and on an update of an
  // unknown one.
  for (const char* blank : {"", " \t\r\n ", "\u00A0\u2028\u3000"}) {
    SCOPED_TRACE(blank);
    auto c = create(1, blank);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), AppError::internal("note is empty"));
    EXPECT_FALSE(app_error_retryable(c.error()));
    auto u = update_note(state(), created->id, blank);
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error(), AppError::internal("note is empty"));
    // The emptiness test comes before the look-up.
    auto missing = update_note(state(), "no-such-note", blank);
    EXPECT_EQ(missing.error(), AppError::internal("note is empty"));
  }
  // Only the note made before the loop exists, and the refused updates left its body untouched.
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 1);
  EXPECT_EQ(get_note(state(), created->id)->body, "kept");
}

TEST_F(Notes, UnknownBookFailsOnTheForeignKey) {
  auto r = create_note(state(), CreateNoteRequest{"no-such-book", 1, "text", std::nullopt});
  ASSERT_FALSE(r.ok());
  // The message is the database's own constraint text, passed through as a database error.
  EXPECT_EQ(r.error(), AppError::database("FOREIGN KEY constraint failed"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes"), 0);
}

TEST_F(Notes, RemovedBooksStillTakeNotes) {
  // removed only marks the book; the row stays, so the foreign key still holds.
  exec("UPDATE documents SET removed = 1 WHERE id = ?1", {book_});
  EXPECT_TRUE(create(2, "still here").ok());
}

TEST_F(Notes, UpdateChangesOnlyTheBodyAndItsStamp) {
  auto note = create(7, "first", "a quote");
  ASSERT_TRUE(note.ok());
  auto updated = update_note(state(), note->id, "  second ");
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated->body, "second");
  EXPECT_EQ(updated->quote, "a quote");
  EXPECT_EQ(updated->page, 7u);
  EXPECT_EQ(updated->created_at, note->created_at);
  // GE, because the update may fall in the same millisecond as the creation.
  EXPECT_GE(updated->updated_at, updated->created_at);

  // A non-blank body passes the emptiness check, so the unknown id fails on zero changed rows
  // instead.
  auto missing = update_note(state(), "no-such-note", "body");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), AppError::not_found("note no-such-note"));
  EXPECT_EQ(app_error_message(missing.error()), "Not found: note no-such-note");
}

TEST_F(Notes, DeleteAnswersNothingAlsoForUnknownIds) {
  auto note = create(1, "gone soon");
  ASSERT_TRUE(note.ok());
  EXPECT_TRUE(delete_note(state(), note->id).ok());
  // A second delete of the same id still succeeds.
  EXPECT_TRUE(delete_note(state(), note->id).ok());
  EXPECT_EQ(get_note(state(), note->id).error(), AppError::not_found("note " + note->id));
}

TEST_F(Notes, ListedByPageThenCreationThenInsertion) {
  const std::string other = add_book("Other");
  // Same millisecond on purpose: insertion order decides.
  const char* rows[][4] = {
      {"n-c", "3", "third on page 3", "2024-05-01T10:00:00.000Z"},
      {"n-b", "3", "second on page 3", "2024-05-01T10:00:00.000Z"},
      {"n-a", "3", "first on page 3", "2024-05-01T09:00:00.000Z"},
      {"n-z", "1", "page 1", "2024-05-02T00:00:00.000Z"},
  };
  // n-c and n-b share a time, so only their rowid order separates them. n-a has an earlier time
  // and sorts first on page 3.
  for (const auto& r : rows) {
    exec("INSERT INTO notes VALUES (?1, ?2, CAST(?3 AS INTEGER), ?4, NULL, ?5, ?5)",
         {r[0], book_, r[1], r[2], r[3]});
  }
  // A note of another book checks the document_id filter.
  exec("INSERT INTO notes VALUES ('x', ?1, 1, 'other book', NULL, 'a', 'a')", {other});
  auto list = list_notes(state(), book_);
  ASSERT_TRUE(list.ok());
  std::vector<std::string> ids;
  for (const auto& n : *list) ids.push_back(n.id);
  // Page 1 comes first even though its time is the latest.
  EXPECT_EQ(ids, (std::vector<std::string>{"n-z", "n-a", "n-c", "n-b"}));

  auto none = list_notes(state(), "no-such-book");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(Notes, AStoredPageOutsideU32IsADatabaseError) {
  // 4294967296 is one above the u32 maximum. The database stores it, and only reading it back
  // fails.
  exec("INSERT INTO notes VALUES ('big', ?1, 4294967296, 'b', NULL, 'a', 'a')", {book_});
  auto list = list_notes(state(), book_);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().variant(), AppError::Variant::Database);
  // get_note fails the same way, because both calls read through note_from_row.
  EXPECT_EQ(get_note(state(), "big").error().variant(), AppError::Variant::Database);
}

TEST_F(Notes, SyncedBooksQueueTheirNotes) {
  const std::string synced = add_book("Synced", true);
  auto note = create_note(state(), CreateNoteRequest{synced, 1, "one", std::nullopt});
  ASSERT_TRUE(note.ok());
  // The note of book_ is not queued, so only the synced book's note appears.
  ASSERT_TRUE(create(1, "unsynced").ok());
  EXPECT_EQ(outbox(), std::vector<std::string>{"notes " + note->id + " upsert -"});
  // After update and delete, the note still has a single entry, and it now carries the delete with
  // the id as JSON.
  ASSERT_TRUE(update_note(state(), note->id, "two").ok());
  ASSERT_TRUE(delete_note(state(), note->id).ok());
  EXPECT_EQ(outbox(), std::vector<std::string>{"notes " + note->id + " delete {\"id\":\"" +
                                               note->id + "\"}"});
}

TEST(NoteJson, KeyOrderNullsAndListText) {
  // The body holds a line break, quotes and a two-byte UTF-8 é. The expected text shows é written
  // raw rather than as an escape.
  const Note quoted{"a", "d", 4294967295u, "line\nnext \"q\" \xC3\xA9", "the \\ quote", "c", "u"};
  const Note bare{"b", "d", 1, "b", std::nullopt, "c2", "u2"};
  EXPECT_EQ(note_to_json(quoted).dump(),
            R"({"id":"a","documentId":"d","page":4294967295,"body":"line\nnext \"q\" é",)"
            R"("quote":"the \\ quote","createdAt":"c","updatedAt":"u"})");
  // The list text must match the tree dump byte for byte, with null for an absent quote.
  EXPECT_EQ(notes_list_text({quoted, bare}),
            "[" + note_to_json(quoted).dump() +
                R"(,{"id":"b","documentId":"d","page":1,"body":"b","quote":null,)"
                R"("createdAt":"c2","updatedAt":"u2"}])");
  EXPECT_EQ(notes_list_text({}), "[]");
}

TEST(CreateNoteRequestReader, ObjectsAndArrays) {
  using base::Json;
  struct Case {
    const char* json;
    const char* complaint;  // null when it reads
  };
  // The complaints are compared exactly. 2.0 is refused although it is integral, and the extra key
  // in the first case is ignored.
  const Case cases[] = {
      {R"({"documentId":"d","page":2,"body":"b","quote":"q","extra":[1]})", nullptr},
      {R"({"documentId":"d","page":2,"body":"b"})", nullptr},
      {R"(["d",2,"b",null])", nullptr},
      {R"({"documentId":"d","body":"b"})", "missing field `page`"},
      {R"({"documentId":"d","page":-1,"body":"b"})", "invalid value: integer `-1`, expected u32"},
      {R"({"documentId":"d","page":4294967296,"body":"b"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"documentId":"d","page":2.0,"body":"b"})", "invalid type: number, expected u32"},
      {R"({"documentId":"d","page":2,"body":7})", "invalid type: integer, expected a string"},
      {R"({"documentId":"d","page":2,"body":"b","quote":false})",
       "invalid type: boolean, expected a string"},
      {R"(["d",2,"b"])", "invalid length 3, expected struct CreateNoteRequest with 4 elements"},
      {R"("note")", "invalid type: string, expected struct CreateNoteRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = read_create_note_request(Json::parse(c.json));
    if (!c.complaint) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->document_id, "d");
      EXPECT_EQ(r->page, 2u);
      EXPECT_EQ(r->body, "b");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.complaint);
    }
  }
}

}  // namespace
}  // namespace zorvane::study
