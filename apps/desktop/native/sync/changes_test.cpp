/*
 * Tests the sync change records against a test Device's database: the outgoing JSON of each synced
 * table, delete records built from outbox data, the conflict rules by which incoming records are
 * written, and how a synced book is queued into the outbox. The Changes fixture adds one book,
 * reads its file hash and marks it synced before each test. Its helpers lock the device's database
 * connection around each call: collect returns the dumped record or "nothing", apply returns the
 * changed-row count or -1 on an error, and with_doc stamps the book's hash into a record's "doc".
 */
#include "native/sync/changes.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/sync_devices.hpp"

namespace zorvane::sync {
namespace {

using base::Json;
using test_support::Device;

// Three times in order, kT0 before kT1 before kT2, so a record can be placed older than, equal to
// or later than a stored row's time.
constexpr const char* kT1 = "2026-01-01T10:00:00.000Z";
constexpr const char* kT2 = "2026-01-02T10:00:00.000Z";
constexpr const char* kT0 = "2025-12-31T10:00:00.000Z";

class Changes : public ::testing::Test {
 protected:
  // The book must be marked synced here, since records for a book with sync_enabled = 0 are
  // skipped (see the later case that turns it off).
  void SetUp() override {
    book_ = device_.add_book("book");
    hash_ = device_.one("SELECT file_hash FROM documents WHERE id = ?1", {book_});
    device_.exec("UPDATE documents SET sync_enabled = 1 WHERE id = ?1", {book_});
  }
  // Both an error and an absent record come back as "nothing"; the EXPECT_TRUE is what tells the
  // two apart in a failing run.
  std::string collect(const std::string& table, const std::string& key) {
    auto conn = *device_.state().db.lock();
    auto r = collect_outbox_change(*conn, table, key);
    EXPECT_TRUE(r.ok()) << (r ? "" : app_error_message(r.error()));
    return r && *r ? (*r)->dump() : "nothing";
  }
  // -1 stands for an error so it cannot be mistaken for a record that changed no rows.
  std::int64_t apply(const Json& change) {
    auto conn = *device_.state().db.lock();
    auto r = apply_remote_changes(*conn, change);
    if (!r) return -1;
    return static_cast<std::int64_t>(*r);
  }
  Json with_doc(Json change) {
    change["doc"] = hash_;
    return change;
  }
  Device device_;
  std::string book_;
  std::string hash_;
};

// Seeds one row of each synced table by positional INSERTs, then compares each collected record's
// dump byte for byte.
TEST_F(Changes, OutgoingRecordsOfEveryTable) {
  device_.exec("INSERT INTO notes VALUES ('n1', ?1, 3, 'body', NULL, '" + std::string(kT1) +
                   "', '" + kT2 + "')",
               {book_});
  device_.exec(
      "INSERT INTO saved_sentences VALUES ('s1', ?1, 2, 'Hallo.', 'h1', NULL, 'manual', '" +
          std::string(kT1) + "', '" + kT1 + "')",
      {book_});
  device_.exec("INSERT INTO reading_progress VALUES (?1, 7, 0.25, 1, 'single', 90, '" +
                   std::string(kT1) + "')",
               {book_});
  device_.exec(
      "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
      "source_text, translated_text, source_language, target_language, style, provider, "
      "model, created_at) VALUES ('t1', 'v1:k', ?1, NULL, 'passage', 'sh', 'a', 'b', NULL, "
      "'en', 'natural', 'openai', 'm', '" +
          std::string(kT1) + "')",
      {book_});
  // A word belongs to no book, so its record below has no "doc" and carries the word's fields
  // nested under "word".
  device_.exec("INSERT INTO vocabulary VALUES ('w1', 'de', 'Haus', NULL, 'house', NULL, 'new', '" +
               std::string(kT1) + "', '" + kT2 + "')");
  // The context id is given explicitly so that its outbox key is the known "42".
  device_.exec(
      "INSERT INTO vocabulary_context (id, vocabulary_id, document_id, page, sentence, "
      "created_at) VALUES (42, 'w1', ?1, NULL, 'Das Haus.', '" +
          std::string(kT1) + "')",
      {book_});
  // The expected texts are written with keys in byte order, so "t" falls between "style" and
  // "targetLanguage" in the translation record. The book_folder case is keyed by the book id and,
  // with no folder set, sends null folder and updatedAt. The last three cases name a missing note,
  // a missing context and a table that is not synced.
  const std::string h = hash_;
  const struct {
    std::string table, key, expected;
  } cases[] = {
      {"notes", "n1",
       R"({"body":"body","createdAt":")" + std::string(kT1) + R"(","doc":")" + h +
           R"(","id":"n1","op":"upsert","page":3,"quote":null,"t":"notes","updatedAt":")" + kT2 +
           R"("})"},
      {"saved_sentences", "s1",
       R"({"createdAt":")" + std::string(kT1) + R"(","doc":")" + h +
           R"(","op":"upsert","origin":"manual","page":2,"t":"saved_sentences","text":"Hallo.","textHash":"h1","translation":null,"updatedAt":")" +
           kT1 + R"("})"},
      // A stored integer zoom goes out as a decimal.
      {"reading_progress", book_,
       R"({"doc":")" + h +
           R"(","op":"upsert","pageNumber":7,"rotation":90,"scrollFraction":0.25,"t":"reading_progress","updatedAt":")" +
           kT1 + R"(","viewMode":"single","zoom":1.0})"},
      {"translations", "t1",
       R"({"cacheKey":"v1:k","createdAt":")" + std::string(kT1) + R"(","doc":")" + h +
           R"(","kind":"passage","model":"m","op":"upsert","page":null,"provider":"openai","sourceHash":"sh","sourceLanguage":null,"sourceText":"a","style":"natural","t":"translations","targetLanguage":"en","translatedText":"b"})"},
      {"vocabulary", "w1",
       R"({"op":"upsert","t":"vocabulary","word":{"createdAt":")" + std::string(kT1) +
           R"(","familiarity":"new","language":"de","lemma":null,"notes":null,"surfaceForm":"Haus","translation":"house","updatedAt":")" +
           kT2 + R"("}})"},
      {"vocabulary_context", "42",
       R"({"createdAt":")" + std::string(kT1) + R"(","doc":")" + h +
           R"(","op":"upsert","page":null,"sentence":"Das Haus.","t":"vocabulary_context","word":{"createdAt":")" +
           kT1 +
           R"(","familiarity":"new","language":"de","lemma":null,"notes":null,"surfaceForm":"Haus","translation":"house","updatedAt":")" +
           kT2 + R"("}})"},
      {"book_folder", book_,
       R"({"doc":")" + h + R"(","folder":null,"op":"upsert","t":"book_folder","updatedAt":null})"},
      {"notes", "gone", "nothing"},
      {"vocabulary_context", "43", "nothing"},
      {"highlights", "n1", "nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(collect(c.table, c.key), c.expected) << c.table;

  // A context whose word went is dropped; a text in an integer column is an error.
  device_.exec("PRAGMA foreign_keys = OFF");
  device_.exec("DELETE FROM vocabulary WHERE id = 'w1'");
  device_.exec("PRAGMA foreign_keys = ON");
  EXPECT_EQ(collect("vocabulary_context", "42"), "nothing");
  // SQLite's type affinity keeps the text 'three' as text in an integer column, which collecting
  // must reject.
  device_.exec("UPDATE notes SET page = 'three' WHERE id = 'n1'");
  // Called directly rather than through collect, whose EXPECT_TRUE would fail on the expected
  // error.
  auto conn = *device_.state().db.lock();
  EXPECT_FALSE(collect_outbox_change(*conn, "notes", "n1").ok());
}

// The record's "t" comes from the entry's table and its "op" is always "delete"; any JSON that
// parses becomes the key, even a bare 7, while text that does not parse and absent data both give
// null.
TEST(DeleteChange, KeyIsTheParsedDataOrNull) {
  const struct {
    std::optional<std::string> data;
    std::string expected;
  } cases[] = {
      {R"({"id":"n1"})", R"({"key":{"id":"n1"},"op":"delete","t":"notes"})"},
      {"{", R"({"key":null,"op":"delete","t":"notes"})"},
      {std::nullopt, R"({"key":null,"op":"delete","t":"notes"})"},
      {"7", R"({"key":7,"op":"delete","t":"notes"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delete_change(OutboxEntry{1, "notes", "n1", "delete", c.data}).dump(), c.expected);
  }
}

// One note stored at kT1 receives records that are older, equal and later in time.
TEST_F(Changes, ConflictRulesOfIncomingRecords) {
  device_.exec("INSERT INTO notes VALUES ('n1', ?1, 1, 'local', NULL, ?2, ?2)", {book_, kT1});
  auto note = [&](const char* body, const char* at) {
    return with_doc({{"t", "notes"},
                     {"op", "upsert"},
                     {"id", "n1"},
                     {"page", 1},
                     {"body", body},
                     {"quote", nullptr},
                     {"createdAt", kT0},
                     {"updatedAt", at}});
  };
  // An older updatedAt loses: nothing changes and the local body stays.
  EXPECT_EQ(apply(note("older", kT0)), 0);
  EXPECT_EQ(device_.one("SELECT body FROM notes"), "local");
  // An equal time wins, yet created_at stays the local kT1 rather than the record's kT0.
  EXPECT_EQ(apply(note("equal", kT1)), 1);
  EXPECT_EQ(device_.one("SELECT body || created_at FROM notes"), std::string("equal") + kT1);
  // Not synced here: skipped.
  device_.exec("UPDATE documents SET sync_enabled = 0");
  EXPECT_EQ(apply(note("later", kT2)), 0);
  device_.exec("UPDATE documents SET sync_enabled = 1");
  // A delete of a note that does not exist changes no rows.
  EXPECT_EQ(apply(Json{{"t", "notes"}, {"op", "delete"}, {"key", {{"id", "other"}}}}), 0);
  // "remove" is no delete.
  EXPECT_EQ(apply(Json{{"t", "notes"}, {"op", "remove"}, {"key", {{"id", "n1"}}}}), 0);
  EXPECT_EQ(apply(Json{{"t", "notes"}, {"op", "delete"}, {"key", {{"id", "n1"}}}}), 1);
  // A missing body breaks a column rule: an error, nothing written.
  auto bad = note("x", kT2);
  bad.erase("body");
  EXPECT_EQ(apply(bad), -1);

  // Sentences: later one changes translation, origin and time only.
  device_.exec(
      "INSERT INTO saved_sentences VALUES ('s1', ?1, 2, 'Text.', 'h1', NULL, 'manual', ?2, ?2)",
      {book_, kT1});
  // The record has no "id" and no "op" and is still written, landing on s1, the row with the same
  // textHash. Its text and createdAt are not taken.
  EXPECT_EQ(apply(with_doc({{"t", "saved_sentences"},
                            {"page", 2},
                            {"text", "Other."},
                            {"textHash", "h1"},
                            {"translation", "T"},
                            {"origin", "ai"},
                            {"createdAt", kT0},
                            {"updatedAt", kT2}})),
            1);
  EXPECT_EQ(
      device_.one(
          "SELECT id, text, translation, origin, created_at, updated_at FROM saved_sentences"),
      std::string("s1|Text.|T|ai|") + kT1 + "|" + kT2);

  // Translations: the first entry of a key stays.
  Json tr = with_doc({{"t", "translations"},
                      {"cacheKey", "v1:x"},
                      {"page", 1},
                      {"kind", "passage"},
                      {"sourceHash", "s"},
                      {"sourceText", "a"},
                      {"translatedText", "first"},
                      {"targetLanguage", "en"},
                      {"style", "natural"},
                      {"provider", "p"},
                      {"model", "m"},
                      {"createdAt", kT1}});
  // The first record for cache key "v1:x" inserts; the second with the same key changes nothing.
  EXPECT_EQ(apply(tr), 1);
  tr["translatedText"] = "second";
  EXPECT_EQ(apply(tr), 0);
  EXPECT_EQ(device_.one("SELECT translated_text FROM translations"), "first");

  // Words: unknown ones arrive only with a context; a context is added once.
  Json word = {{"language", "de"},
               {"surfaceForm", "Baum"},
               {"familiarity", "learning"},
               {"createdAt", kT1},
               {"updatedAt", kT1}};
  // A bare word record for a word not stored here writes nothing.
  EXPECT_EQ(apply(Json{{"t", "vocabulary"}, {"word", word}}), 0);
  Json ctx = with_doc({{"t", "vocabulary_context"},
                       {"word", word},
                       {"page", nullptr},
                       {"sentence", "Der Baum."},
                       {"createdAt", kT1}});
  // Applying the same context twice reports one row each time, yet only one context row exists
  // afterwards.
  EXPECT_EQ(apply(ctx), 1);
  EXPECT_EQ(apply(ctx), 1);
  EXPECT_EQ(device_.one("SELECT count(*) FROM vocabulary_context"), "1");
  word["familiarity"] = "known";
  word["updatedAt"] = kT2;
  // A later updatedAt updates the stored word.
  EXPECT_EQ(apply(Json{{"t", "vocabulary"}, {"word", word}}), 1);
  EXPECT_EQ(device_.one("SELECT familiarity FROM vocabulary"), "known");
  // A word delete is keyed by language and surface form, and its contexts go with it.
  EXPECT_EQ(apply(Json{{"t", "vocabulary"},
                       {"op", "delete"},
                       {"key", {{"language", "de"}, {"surfaceForm", "Baum"}}}}),
            1);
  EXPECT_EQ(device_.one("SELECT count(*) FROM vocabulary_context"), "0");

  // Progress.
  Json progress = with_doc({{"t", "reading_progress"},
                            {"pageNumber", 4},
                            {"scrollFraction", 0.5},
                            {"zoom", 1.5},
                            {"viewMode", "single"},
                            {"rotation", 0},
                            {"updatedAt", kT1}});
  // The first progress record inserts; an older one after it is refused.
  EXPECT_EQ(apply(progress), 1);
  progress["pageNumber"] = 9;
  progress["updatedAt"] = kT0;
  EXPECT_EQ(apply(progress), 0);
  EXPECT_EQ(device_.one("SELECT page_number FROM reading_progress"), "4");
  // A number beyond a double's range (the inbox reads one as an infinity) is a value no reader
  // here takes back, wherever it lies in the record: an error, nothing written.
  const double inf = std::numeric_limits<double>::infinity();
  // The page and time alone would win here, so the -1 is owed to the infinite zoom only.
  progress["pageNumber"] = 9;
  progress["updatedAt"] = kT2;
  progress["zoom"] = inf;
  EXPECT_EQ(apply(progress), -1);
  EXPECT_EQ(device_.one("SELECT page_number FROM reading_progress"), "4");
  // The infinity sits deep inside the nested word. Nothing is written, not even the word, which
  // the delete above removed.
  ctx["word"]["notes"] = Json::array({-inf});
  EXPECT_EQ(apply(ctx), -1);
  EXPECT_EQ(device_.one("SELECT count(*) FROM vocabulary"), "0");

  // Folders: by trimmed name, case-blind; the later move wins; an older move still makes its
  // folder.
  device_.exec("INSERT INTO folders VALUES ('f1', 'Romane', ?1)", {kT0});
  Json folder = with_doc({{"t", "book_folder"}, {"folder", "  romane \n"}, {"updatedAt", kT1}});
  EXPECT_EQ(apply(folder), 1);
  // The same move applied again reports no row.
  EXPECT_EQ(apply(folder), 0);
  EXPECT_EQ(device_.one("SELECT folder_id FROM documents"), "f1");
  folder["folder"] = "Krimis";
  folder["updatedAt"] = kT0;
  // The older move loses for the book but still creates the folder "Krimis".
  EXPECT_EQ(apply(folder), 0);
  EXPECT_EQ(device_.one("SELECT count(*) FROM folders WHERE name = 'Krimis'"), "1");
  folder["folder"] = nullptr;
  folder["updatedAt"] = kT2;
  // A null folder at a later time clears the book's folder; the device's query helpers print NULL
  // as ∅.
  EXPECT_EQ(apply(folder), 1);
  EXPECT_EQ(device_.one("SELECT folder_id FROM documents"), "∅");

  // Nothing of it went into the outbox? Only while applying; here the triggers are live,
  // so the pass sets applying. Unknown tables and non-objects change nothing.
  EXPECT_EQ(apply(Json{{"t", "highlights"}}), 0);
  EXPECT_EQ(apply(Json(3)), 0);
  EXPECT_EQ(apply(Json{{"t", 5}}), 0);
}

// Sync is off while seeding so that only queue_book_for_sync fills the outbox.
TEST_F(Changes, QueueingABookReplacesEntries) {
  device_.exec("UPDATE documents SET sync_enabled = 0");
  device_.exec("INSERT INTO notes VALUES ('n1', ?1, 1, 'b', NULL, ?2, ?2)", {book_, kT1});
  device_.exec(
      "INSERT INTO vocabulary VALUES ('w1', 'de', 'Haus', NULL, NULL, NULL, 'new', ?1, ?1)", {kT1});
  device_.exec(
      "INSERT INTO vocabulary_context (id, vocabulary_id, document_id, created_at) VALUES (42, "
      "'w1', ?1, ?2)",
      {book_, kT1});
  // A pending delete of n1 is replaced by an upsert whose data is NULL.
  device_.exec(
      "INSERT INTO sync_outbox (tbl, key, op, data) VALUES ('notes', 'n1', 'delete', '{}')");
  auto queue = [&] {
    auto conn = *device_.state().db.lock();
    ASSERT_TRUE(queue_book_for_sync(*conn, book_).ok());
  };
  // The word itself is not queued; only the context that names it goes out.
  queue();
  EXPECT_EQ(device_.rows("SELECT tbl, key, op, data FROM sync_outbox ORDER BY seq"),
            (std::vector<std::string>{"notes|n1|upsert|∅", "vocabulary_context|42|upsert|∅"}));
  device_.exec("INSERT INTO folders VALUES ('f1', 'F', ?1)", {kT1});
  device_.exec("UPDATE documents SET folder_id = 'f1'");
  // Queueing again after a folder is set adds the book_folder entry without duplicating the two
  // existing ones.
  queue();
  EXPECT_EQ(
      device_.rows("SELECT tbl, key FROM sync_outbox ORDER BY seq"),
      (std::vector<std::string>{"notes|n1", "vocabulary_context|42", "book_folder|" + book_}));
  // Moved out of its folder: "no folder" goes too, with the move's time.
  device_.exec("DELETE FROM sync_outbox");
  device_.exec("UPDATE documents SET folder_id = NULL, folder_updated_at = ?1", {kT1});
  queue();
  EXPECT_EQ(
      device_.rows("SELECT tbl, key FROM sync_outbox ORDER BY seq"),
      (std::vector<std::string>{"notes|n1", "vocabulary_context|42", "book_folder|" + book_}));
}

// Every table's rows of the book, in the order of the table of synced tables; other books'
// rows stay out.
TEST_F(Changes, QueueingABookTakesEveryTableInOrder) {
  device_.exec("UPDATE documents SET sync_enabled = 0");
  const std::string other = device_.add_book("Anderes");
  // The tag is "" for the queued book and "x" for the other, so the queued book's keys are the
  // bare letters.
  for (const std::string& doc : {book_, other}) {
    const std::string tag = doc == book_ ? "" : "x";
    device_.exec("INSERT INTO folders VALUES (?1, ?1, ?2)", {"f" + tag, kT1});
    device_.exec("UPDATE documents SET folder_id = ?2 WHERE id = ?1", {doc, "f" + tag});
    device_.exec("INSERT INTO vocabulary VALUES (?1, 'de', ?1, NULL, NULL, NULL, 'new', ?2, ?2)",
                 {"w" + tag, kT1});
    // The context's id is assigned by the database, so it is read back below for the expected key.
    device_.exec(
        "INSERT INTO vocabulary_context (vocabulary_id, document_id, created_at) VALUES (?1, ?2, "
        "?3)",
        {"w" + tag, doc, kT1});
    device_.exec(
        "INSERT INTO translations VALUES (?1, ?1, ?2, 1, 'selection', 'h', 's', 't', NULL, 'en', "
        "'plain', 'p', 'm', ?3)",
        {"t" + tag, doc, kT1});
    device_.exec(
        "INSERT INTO reading_progress (document_id, page_number, updated_at) "
        "VALUES (?1, 2, ?2)",
        {doc, kT1});
    device_.exec("INSERT INTO saved_sentences VALUES (?1, ?2, 1, 's', 'h', NULL, 'page', ?3, ?3)",
                 {"s" + tag, doc, kT1});
    device_.exec("INSERT INTO notes VALUES (?1, ?2, 1, 'b', NULL, ?3, ?3)", {"n" + tag, doc, kT1});
  }
  const std::string context =
      device_.one("SELECT id FROM vocabulary_context WHERE document_id = ?1", {book_});
  {
    auto conn = *device_.state().db.lock();
    ASSERT_TRUE(queue_book_for_sync(*conn, book_).ok());
  }
  EXPECT_EQ(
      device_.rows("SELECT tbl, key, op, data FROM sync_outbox ORDER BY seq"),
      (std::vector<std::string>{
          "notes|n|upsert|∅", "saved_sentences|s|upsert|∅",
          "reading_progress|" + book_ + "|upsert|∅", "translations|t|upsert|∅",
          "vocabulary_context|" + context + "|upsert|∅", "book_folder|" + book_ + "|upsert|∅"}));
}

}  // namespace
}  // namespace zorvane::sync
