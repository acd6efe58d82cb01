/*
 * Tests the vocabulary store through its public functions against the fixture database, and checks
 * the rows with raw SQL counts and, for sync, with the outbox. SetUp adds one book, whose id is
 * the document of most contexts. The helpers build a request for a surface form and a language,
 * save it and report any error as a test failure, and pull the surface forms out of a listing. The
 * tests cover trimming, merging a repeated save into one entry, context de-duplication, the
 * 20-context cap, familiarity and notes rules, listing filters, the 1000-entry cap, deletion with
 * its outbox records, and the JSON reader and writers.
 */
#include "native/study/vocabulary.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/study_fixture.hpp"

namespace zorvane::study {
namespace {

using test_support::StudyTest;

class Vocabulary : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    // Every test starts with this one book, so contexts can name a document that exists.
    book_ = add_book("Les Misérables");
  }
  // Only language and surface form are set, and every optional field stays absent; "fr" is the
  // default so most words share one language.
  SaveVocabularyRequest word(std::string surface, std::string language = "fr") {
    SaveVocabularyRequest r;
    r.language = std::move(language);
    r.surface_form = std::move(surface);
    return r;
  }
  // On failure the error text is recorded and an empty entry is returned, so the checks that
  // follow fail instead of the test reading a failed result.
  VocabularyEntry saved(const SaveVocabularyRequest& r) {
    auto e = save_vocabulary(state(), r);
    EXPECT_TRUE(e.ok()) << (e.ok() ? "" : app_error_message(e.error()));
    return e.ok() ? *e : VocabularyEntry{};
  }
  // Surface forms come back in the order the listing returned them, so the tests can check order
  // as well as membership; a failed listing gives an empty vector.
  std::vector<std::string> surfaces(const AppResult<std::vector<VocabularyEntry>>& list) {
    EXPECT_TRUE(list.ok());
    std::vector<std::string> out;
    if (list.ok()) {
      for (const auto& e : *list) out.push_back(e.surface_form);
    }
    return out;
  }
  std::string book_;
};

// Trimming at both ends strips ASCII whitespace and Unicode spaces such as the no-break space, the
// line separator and the ideographic space, and keeps the spaces inside a form.
TEST_F(Vocabulary, SurfaceFormsAreTrimmed) {
  struct Case {
    const char* in;
    const char* stored;
  };
  const Case cases[] = {
      {"  maison ", "maison"},
      {"\tchat\n", "chat"},
      {"\u00A0chien\u2028", "chien"},
      {"\u3000\u65E5\u672C\u3000", "\u65E5\u672C"},
      {"pomme de terre", "pomme de terre"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(saved(word(c.in)).surface_form, c.stored);
  }
  // Input that trims to nothing is refused with the kEmptyWord text as an internal error, and no
  // row is stored.
  for (const char* blank : {"", "  \t\n", "\u00A0\u2028\u3000"}) {
    SCOPED_TRACE(blank);
    auto r = save_vocabulary(state(), word(blank));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), AppError::internal("word is empty"));
  }
  // There are five rows, one for each non-blank case, because the five stored forms all differ and
  // the three blank inputs add none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary"), 5);
}

TEST_F(Vocabulary, SavingAgainFillsInTheOneEntry) {
  auto first_req = word("chat");
  first_req.lemma = "chat";
  first_req.translation = "cat";
  first_req.notes = "masculine";
  const VocabularyEntry first = saved(first_req);
  EXPECT_EQ(first.familiarity, "new");
  // The familiarity is changed between the two saves to show that a later save leaves it alone.
  ASSERT_TRUE(set_vocabulary_familiarity(state(), first.id, "learning").ok());

  // The form is trimmed before the look-up, so " chat " finds the entry saved as "chat".
  auto second_req = word(" chat ");
  second_req.lemma = "";                  // an empty text replaces
  second_req.translation = std::nullopt;  // none keeps
  second_req.notes = "le chat";
  const VocabularyEntry second = saved(second_req);
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.lemma, "");
  EXPECT_EQ(second.translation, "cat");
  EXPECT_EQ(second.notes, "le chat");
  // A save request has no familiarity or creation time, so the value set above and the first
  // save's created_at both survive.
  EXPECT_EQ(second.familiarity, "learning");
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary"), 1);

  // Letter case and language make other entries.
  EXPECT_NE(saved(word("Chat")).id, first.id);
  // The entry key is the language plus the exact surface form: "Chat" differs by case and "chat"
  // in "en" differs by language, which gives three rows.
  EXPECT_NE(saved(word("chat", "en")).id, first.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary"), 3);
}

// A context is stored only when the save names a place, and the same place saved twice is stored
// once.
TEST_F(Vocabulary, EachPlaceIsOneContext) {
  // Saves "rue" with the given page and sentence, in book_ unless with_book is false.
  auto at = [&](std::optional<std::uint32_t> page, std::optional<std::string> sentence,
                bool with_book = true) {
    auto r = word("rue");
    if (with_book) r.document_id = book_;
    r.page = page;
    r.sentence = std::move(sentence);
    return saved(r);
  };
  at(3, "Dans la rue.");
  at(3, "Dans la rue.");
  // The same book, page and sentence saved twice leave one row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary_context"), 1);
  // Only the page differs from the first place, and that makes a second context.
  at(4, "Dans la rue.");
  at(std::nullopt, std::nullopt);  // the book alone is a place
  at(std::nullopt, std::nullopt);
  at(5, std::nullopt, false);  // a page alone is not
  const VocabularyEntry e = at(std::nullopt, "Sans livre.", false);
  // Four rows: page 3, page 4, the bare book and the sentence without a book. The repeats and the
  // page without a book add none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary_context"), 4);

  ASSERT_EQ(e.contexts.size(), 4u);
  // Only the bookless context lacks a document id and a title; the others name book_ with its
  // title joined in.
  for (const auto& c : e.contexts) {
    if (c.sentence == "Sans livre.") {
      EXPECT_EQ(c.document_id, std::nullopt);
      EXPECT_EQ(c.document_title, std::nullopt);
    } else {
      EXPECT_EQ(c.document_id, book_);
      EXPECT_EQ(c.document_title, "Les Misérables");
    }
  }
}

TEST_F(Vocabulary, TwentyFiveContextsListTheTwentyNewest) {
  const VocabularyEntry e = saved(word("temps"));
  // Rows are written directly, with created_at seconds 0 to 24, so the newest-first order is known
  // without timing the saves.
  for (int i = 0; i < 25; ++i) {
    exec(
        "INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, created_at) "
        "VALUES (?1, ?2, CAST(?3 AS INTEGER), ?4, ?5)",
        {e.id, book_, std::to_string(i), fmt::format("sentence {}", i),
         fmt::format("2024-01-01T00:00:{:02}.000Z", i)});
  }
  auto loaded = load_vocabulary_entry(state(), e.id);
  ASSERT_TRUE(loaded.ok());
  // Only the 20 newest come back, newest first: sentence 24 down to sentence 5 (24 - 19). All 25
  // rows stay in the table.
  ASSERT_EQ(loaded->contexts.size(), 20u);
  EXPECT_EQ(loaded->contexts.front().sentence, "sentence 24");
  EXPECT_EQ(loaded->contexts.back().sentence, "sentence 5");
  EXPECT_EQ(loaded->contexts.front().page, 24u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary_context"), 25);
}

TEST_F(Vocabulary, ContextsOfADeletedBookKeepNoTitle) {
  auto r = word("livre");
  r.document_id = book_;
  r.page = 1;
  const VocabularyEntry e = saved(r);
  // The book row is deleted out from under the context.
  exec("DELETE FROM documents WHERE id = ?1", {book_});
  auto loaded = load_vocabulary_entry(state(), e.id);
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->contexts.size(), 1u);
  // The context still loads with the page kept, but with both its document id and its title
  // absent.
  EXPECT_EQ(loaded->contexts[0], (VocabularyContext{std::nullopt, std::nullopt, 1u, std::nullopt}));
}

// An unknown book fails the context insert with the database's foreign key error, yet the word row
// is still stored, so the word and its context are not written all-or-nothing.
TEST_F(Vocabulary, AContextForAnUnknownBookFailsButTheWordStays) {
  auto r = word("fantôme");
  r.document_id = "no-such-book";
  auto e = save_vocabulary(state(), r);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), AppError::database("FOREIGN KEY constraint failed"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary"), 1);
}

TEST_F(Vocabulary, FamiliarityIsOneOfThreeExactTexts) {
  const VocabularyEntry e = saved(word("mot"));
  // Case, a trailing space, the empty text and other words are all refused with the given text
  // quoted in the message.
  for (const char* bad : {"Known", "known ", "", "familiar"}) {
    SCOPED_TRACE(bad);
    auto r = set_vocabulary_familiarity(state(), e.id, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), AppError::internal(std::string("unknown familiarity ") + bad));
  }
  // Refused before the look-up.
  EXPECT_EQ(set_vocabulary_familiarity(state(), "nothing", "Known").error().variant(),
            AppError::Variant::Internal);
  // Each of the three exact texts is accepted. With a valid text, an unknown id then fails as not
  // found, which shows the familiarity check comes before the look-up.
  for (const char* good : {"known", "learning", "new"}) {
    auto r = set_vocabulary_familiarity(state(), e.id, good);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->familiarity, good);
  }
  EXPECT_EQ(set_vocabulary_familiarity(state(), "nothing", "known").error(),
            AppError::not_found("vocabulary nothing"));
}

TEST_F(Vocabulary, NotesAreClearedWhenBlankAndKeptAsGivenOtherwise) {
  const VocabularyEntry e = saved(word("mot"));
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> stored;
  };
  // Notes that trim to nothing, the ideographic space included, are cleared; any other notes keep
  // their surrounding spaces exactly.
  const Case cases[] = {
      {"  with spaces  ", "  with spaces  "}, {" \t\u3000", std::nullopt}, {"x", "x"},
      {std::nullopt, std::nullopt},           {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = update_vocabulary_notes(state(), e.id, c.in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->notes, c.stored);
  }
  EXPECT_EQ(update_vocabulary_notes(state(), "nothing", "n").error(),
            AppError::not_found("vocabulary nothing"));
}

TEST_F(Vocabulary, ListFiltersByLanguageAndText) {
  // Saves a word with an optional lemma and translation, then sets its created_at so the listing
  // order is fixed.
  auto add = [&](const char* surface, const char* language, const char* lemma,
                 const char* translation, const char* created) {
    auto r = word(surface, language);
    if (lemma) r.lemma = lemma;
    if (translation) r.translation = translation;
    const VocabularyEntry e = saved(r);
    exec("UPDATE vocabulary SET created_at = ?2 WHERE id = ?1", {e.id, created});
  };
  add("abeille", "fr", nullptr, "bee", "2024-01-01T00:00:00.000Z");
  add("cable", "fr", "câble", nullptr, "2024-01-02T00:00:00.000Z");
  add("ABC", "en", nullptr, nullptr, "2024-01-03T00:00:00.000Z");
  add("chat", "fr", nullptr, "CAB driver", "2024-01-04T00:00:00.000Z");
  add("abc", "de", nullptr, nullptr, "2024-01-05T00:00:00.000Z");
  add("mot", "fr", nullptr, nullptr, "2024-01-06T00:00:00.000Z");
  // The notes are set only on "mot", to show that notes are not searched: "mot" never matches
  // "ab".
  exec("UPDATE vocabulary SET notes = 'ab in the notes' WHERE surface_form = 'mot'");

  using V = std::vector<std::string>;
  // With no language and no text, every entry is listed across languages, newest created_at first.
  EXPECT_EQ(surfaces(list_vocabulary(state(), std::nullopt, std::nullopt)),
            (V{"mot", "abc", "chat", "ABC", "cable", "abeille"}));
  EXPECT_EQ(surfaces(list_vocabulary(state(), std::nullopt, " \t")),
            (V{"mot", "abc", "chat", "ABC", "cable", "abeille"}));
  EXPECT_EQ(surfaces(list_vocabulary(state(), "fr", std::nullopt)),
            (V{"mot", "chat", "cable", "abeille"}));
  // " ab " is trimmed and matched case-insensitively anywhere in the surface form, lemma or
  // translation. It finds abeille, cable, ABC and abc, and finds chat through its translation "CAB
  // driver".
  EXPECT_EQ(surfaces(list_vocabulary(state(), std::nullopt, " ab ")),
            (V{"abc", "chat", "ABC", "cable", "abeille"}));
  // "_" stands for any one character, so "a_c" finds "abc" and "ABC" and nothing else.
  EXPECT_EQ(surfaces(list_vocabulary(state(), std::nullopt, "a_c")), (V{"abc", "ABC"}));
  EXPECT_EQ(surfaces(list_vocabulary(state(), "fr", "bee")), (V{"abeille"}));
  // An unknown language gives an empty list, not an error.
  EXPECT_EQ(surfaces(list_vocabulary(state(), "xx", std::nullopt)), V{});
}

TEST_F(Vocabulary, ListStopsAtTheThousandNewest) {
  // One statement inserts 1005 rows; word i is created i seconds after midnight.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
      "INSERT INTO vocabulary (id, language, surface_form, familiarity, created_at, updated_at) "
      "SELECT 'w' || i, 'fr', 'word' || i, 'new', "
      "strftime('%Y-%m-%dT%H:%M:%f', '2024-01-01', '+' || i || ' seconds') || 'Z', 'u' FROM n");
  auto list = list_vocabulary(state(), std::nullopt, std::nullopt);
  ASSERT_TRUE(list.ok());
  // Only the 1000 newest are kept: word1005 down to word6 (1005 - 999). 1005 seconds is 16 min 45
  // s, which gives the first created_at.
  ASSERT_EQ(list->size(), 1000u);
  EXPECT_EQ(list->front().surface_form, "word1005");
  EXPECT_EQ(list->back().surface_form, "word6");
  EXPECT_EQ(list->front().created_at, "2024-01-01T00:16:45.000Z");
}

TEST_F(Vocabulary, DeleteTakesTheContextsAlongAndQueuesSyncedWords) {
  // A second book is added with the fixture's flag set to true, so the records of this word reach
  // the outbox.
  const std::string synced = add_book("Synced", true);
  auto r = word("vague");
  r.document_id = synced;
  r.sentence = "Une vague.";
  const VocabularyEntry e = saved(r);
  const std::string context_id = texts("SELECT id FROM vocabulary_context").at(0);
  // After the first save the outbox holds only the context upsert; creating the word queued no
  // word record.
  EXPECT_EQ(outbox(), std::vector<std::string>{"vocabulary_context " + context_id + " upsert -"});

  // Saving the word again updates it, which queues it; no upsert trips the outbox.
  saved(r);
  ASSERT_TRUE(set_vocabulary_familiarity(state(), e.id, "known").ok());
  // The second save and the familiarity change leave a single word upsert, and the unchanged
  // context is not queued again.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"vocabulary_context " + context_id + " upsert -",
                                                "vocabulary " + e.id + " upsert -"}));

  ASSERT_TRUE(delete_vocabulary(state(), e.id).ok());
  // A second delete of the same id still succeeds, because an unknown id is no error.
  ASSERT_TRUE(delete_vocabulary(state(), e.id).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM vocabulary_context"), 0);
  EXPECT_EQ(load_vocabulary_entry(state(), e.id).error(),
            AppError::not_found("vocabulary " + e.id));
  // The last record is the word's delete, and it carries language and surface form as its data.
  EXPECT_EQ(outbox().back(),
            "vocabulary " + e.id + R"( delete {"language":"fr","surfaceForm":"vague"})");
}

TEST(SaveVocabularyRequestReader, Fields) {
  using base::Json;
  // Optional fields that are null or missing are read as absent, unknown members are ignored, and
  // the largest u32 page is accepted.
  auto ok = read_save_vocabulary_request(Json::parse(
      R"({"language":"fr","surfaceForm":"x","lemma":null,"page":4294967295,"extra":true})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->page, 4294967295u);
  EXPECT_EQ(ok->lemma, std::nullopt);
  EXPECT_EQ(ok->document_id, std::nullopt);

  // Each bad input gives one exact message: a required field missing, a page that is negative,
  // fractional or beyond u32, a sentence of the wrong type, or a value that is not an object.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"surfaceForm":"x"})", "missing field `language`"},
      {R"({"language":"fr"})", "missing field `surfaceForm`"},
      {R"({"language":"fr","surfaceForm":"x","page":-2})",
       "invalid value: integer `-2`, expected u32"},
      {R"({"language":"fr","surfaceForm":"x","page":1.5})", "invalid type: number, expected u32"},
      {R"({"language":"fr","surfaceForm":"x","page":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"language":"fr","surfaceForm":"x","sentence":1})",
       "invalid type: integer, expected a string"},
      {R"(["fr","x"])", "invalid type: array, expected struct SaveVocabularyRequest"},
  };
  for (const auto& [json, complaint] : bad) {
    SCOPED_TRACE(json);
    auto r = read_save_vocabulary_request(Json::parse(json));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), complaint);
  }
}

TEST(VocabularyJson, KeyOrderAndNulls) {
  VocabularyEntry e{"i",
                    "fr",
                    "mot",
                    std::nullopt,
                    "word",
                    std::nullopt,
                    "new",
                    "c",
                    {VocabularyContext{"d", "T", 2u, std::nullopt},
                     VocabularyContext{std::nullopt, std::nullopt, std::nullopt, "s"}}};
  // Keys come out in declared order, and every absent optional, in the entry and in each context,
  // is written as null.
  EXPECT_EQ(vocabulary_entry_to_json(e).dump(),
            R"({"id":"i","language":"fr","surfaceForm":"mot","lemma":null,"translation":"word",)"
            R"("notes":null,"familiarity":"new","createdAt":"c","contexts":[)"
            R"({"documentId":"d","documentTitle":"T","page":2,"sentence":null},)"
            R"({"documentId":null,"documentTitle":null,"page":null,"sentence":"s"}]})");
  // The surface form holds UTF-8 bytes and quotes, all the optionals are empty and there are no
  // contexts.
  const VocabularyEntry bare{"j",
                             "de",
                             "Gr\xC3\xBC\xC3\x9F"
                             "e \"q\"",
                             {},
                             {},
                             {},
                             "known",
                             "d",
                             {}};
  // The list text must match "[" plus each entry's dump joined by commas. The UTF-8 is written raw
  // and the quotes are escaped.
  EXPECT_EQ(vocabulary_list_text({e, bare}),
            "[" + vocabulary_entry_to_json(e).dump() +
                R"(,{"id":"j","language":"de","surfaceForm":"Grüße \"q\"","lemma":null,)"
                R"("translation":null,"notes":null,"familiarity":"known","createdAt":"d",)"
                R"("contexts":[]}])");
  EXPECT_EQ(vocabulary_list_text({}), "[]");
}

}  // namespace
}  // namespace zorvane::study
