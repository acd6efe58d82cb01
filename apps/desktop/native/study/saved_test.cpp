/*
 * Tests save_sentence, list_saved and delete_sentence against the database that the StudyTest
 * fixture prepares. The Saved fixture adds one book per test and wraps save_sentence with
 * defaults, so each test states only what it varies. SavedListing writes saved_sentences rows by
 * SQL to control ids and timestamps, and fills the AI result cache through add_translation, so the
 * order of sentences and the choice of each page text can be checked exactly. The tests cover, in
 * turn: disabled saving and refusals that write nothing, how a repeated passage merges into its
 * row, the outbox entry of a synced book, and how page texts are picked from saved pages, page
 * images, recognition results and covering selections.
 */
#include "native/study/saved.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "tests/support/study_fixture.hpp"

namespace zorvane::study {
namespace {

using test_support::StudyTest;

// Each test starts with a fresh book, "Der Prozess", whose id is kept in book_.
class Saved : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    book_ = add_book("Der Prozess");
  }
  // Defaults to page 4 and origin "selection"; an empty book argument means book_. Returns the raw
  // result so tests can check errors and the empty answer given while saving is off.
  AppResult<std::optional<SavedSentence>> save(std::string text,
                                               std::optional<std::string> translation = {},
                                               std::string origin = "selection",
                                               std::uint32_t page = 4, std::string book = {}) {
    return save_sentence(state(),
                         SaveSentenceRequest{book.empty() ? book_ : book, page, std::move(text),
                                             std::move(translation), std::move(origin)});
  }
  // For tests that expect a row: an error or an empty answer records a failure and returns a
  // default SavedSentence, so the test goes on with empty fields instead of dereferencing nothing.
  SavedSentence saved(std::string text, std::optional<std::string> translation = {},
                      std::string origin = "selection", std::uint32_t page = 4) {
    auto r = save(std::move(text), std::move(translation), std::move(origin), page);
    // The message is built only when r failed, because error() may be read only then.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : app_error_message(r.error()));
    // An ok result holding no value is the answer given while storing translations is off.
    if (!r.ok() || !*r) {
      ADD_FAILURE() << "nothing saved";
      return {};
    }
    return **r;
  }
  std::string book_;
};

// With saving off, even blank text and an unknown origin answer none rather than an error. So the
// settings are checked before the text and origin. The row saved earlier stays listed.
TEST_F(Saved, WhileSavingIsOffNothingIsTestedOrWritten) {
  saved("kept from before");
  set_store_translations(false);
  for (auto [text, origin] : {std::pair{"a passage", "selection"}, std::pair{"   ", "selection"},
                              std::pair{"a passage", "Selection"}}) {
    SCOPED_TRACE(text + std::string("/") + origin);
    auto r = save(text, "t", origin);
    ASSERT_TRUE(r.ok()) << app_error_message(r.error());
    EXPECT_FALSE(r->has_value());
  }
  // Only the row saved before saving was switched off.
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_sentences"), 1);

  auto list = list_saved(state(), book_);
  ASSERT_TRUE(list.ok());
  EXPECT_FALSE(list->saving);
  ASSERT_EQ(list->sentences.size(), 1u);
  EXPECT_EQ(list->sentences[0].text, "kept from before");
}

// Each refusal is an internal, non-retryable error that writes nothing. Blank text counts as empty
// also when it is made of Unicode white space. The origin is compared exactly, so case, a leading
// space and an empty origin are all refused. The origin appears verbatim after "unknown sentence
// origin ".
TEST_F(Saved, RefusalsComeBeforeTheDatabase) {
  struct Case {
    const char* text;
    const char* origin;
    const char* message;
  };
  const Case cases[] = {
      {" \t\r\n", "selection", "sentence is empty"},
      {"\u00A0\u2028\u3000", "box", "sentence is empty"},
      {"  ", "nonsense", "sentence is empty"},  // emptiness is tested first
      {"text", "Selection", "unknown sentence origin Selection"},
      {"text", " page", "unknown sentence origin  page"},
      {"text", "", "unknown sentence origin "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = save(c.text, std::nullopt, c.origin);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), AppError::internal(c.message));
    EXPECT_FALSE(app_error_retryable(r.error()));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_sentences"), 0);
}

// The stored text is only trimmed, keeping its inner double space, while the hash is taken over
// the normal form, where that run is one space. The translation is trimmed too.
TEST_F(Saved, StoresTheTrimmedTextUnderTheHashOfItsNormalForm) {
  const SavedSentence s = saved("\u00A0 Ein  Satz.\u2028", "  A sentence. ", "box", 9);
  EXPECT_EQ(s.text, "Ein  Satz.");
  EXPECT_EQ(s.translation, "A sentence.");
  EXPECT_EQ(s.origin, "box");
  EXPECT_EQ(s.page, 9u);
  EXPECT_EQ(s.document_id, book_);
  EXPECT_EQ(s.created_at, s.updated_at);
  // texts() returns the first column of each row; this row's hash must equal the hash of the
  // collapsed form "Ein Satz.".
  EXPECT_EQ(texts("SELECT text_hash FROM saved_sentences WHERE id = ?1", {s.id}).at(0),
            base::text::sentence_text_hash("Ein Satz."));
  // A translation of white space only is stored as none.
  EXPECT_EQ(saved("Another", "   ").translation, std::nullopt) << "a blank translation is none";
}

// A passage whose normal form matches an existing row on the same page and book updates that row
// instead of adding one.
TEST_F(Saved, TheSamePassageOnTheSamePageKeepsItsRow) {
  const SavedSentence first = saved("Jemand musste Josef K. verleumdet haben");
  // Backdates both timestamps so that the later updated_at is sure to compare greater, even if
  // both saves fall in the same millisecond.
  exec(
      "UPDATE saved_sentences SET created_at = '2000-01-01T00:00:00.000Z', "
      "updated_at = '2000-01-01T00:00:00.000Z'");
  // Differs from the first text by a left-to-right mark, a double space, a tab and a trailing line
  // break, all of which the normal form removes, so it hashes the same.
  const SavedSentence again =
      saved("\u200EJemand  musste Josef K.\tverleumdet haben\n", "Someone must have", "box");
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.text, first.text);
  // The row keeps its first text and origin although this save passed "box".
  EXPECT_EQ(again.origin, "selection");
  EXPECT_EQ(again.created_at, "2000-01-01T00:00:00.000Z");
  // Plain string comparison, which orders timestamps of this fixed format by time.
  EXPECT_GT(again.updated_at, "2000-01-01T00:00:00.000Z");
  EXPECT_EQ(again.translation, "Someone must have");

  // No translation or a blank one keeps the stored translation; a new non-blank one replaces it.
  EXPECT_EQ(saved(first.text, std::nullopt).translation, "Someone must have");
  EXPECT_EQ(saved(first.text, " \t").translation, "Someone must have");
  EXPECT_EQ(saved(first.text, "Somebody must have").translation, "Somebody must have");
  // Still one row after five saves of the same passage.
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_sentences"), 1);

  // Another page, or another book, is another row.
  EXPECT_NE(saved(first.text, std::nullopt, "selection", 5).id, first.id);
  // Same text on page 4 of another book: the book is part of the row's identity as well.
  const std::string other = add_book("Other");
  auto in_other = save(first.text, std::nullopt, "selection", 4, other);
  ASSERT_TRUE(in_other.ok() && *in_other);
  EXPECT_NE((*in_other)->id, first.id);
  // The first row, the page 5 row and the other book's row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_sentences"), 3);
}

// Regression: an upsert whose update branch fires the outbox trigger failed with
// "UNIQUE constraint failed: sync_outbox.tbl, sync_outbox.key" once the entry existed.
TEST_F(Saved, SavingAgainInASyncedBookRequeuesTheRow) {
  // A book added with true as second argument; its saved sentences are queued in sync_outbox, as
  // the checks below show.
  const std::string synced = add_book("Synced", true);
  auto first = save("Ein Satz", std::nullopt, "selection", 1, synced);
  ASSERT_TRUE(first.ok()) << app_error_message(first.error());
  const std::string id = (*first)->id;
  // Each entry is rendered as table, row id, operation and a last field, here "-".
  EXPECT_EQ(outbox(), std::vector<std::string>{"saved_sentences " + id + " upsert -"});
  // With one outbox row this query yields its seq.
  const auto seq = count("SELECT seq FROM sync_outbox");

  // The second save takes the update branch of the upsert. The entry must be requeued, with the
  // same single entry and a higher seq, rather than fail on the outbox's unique table and key.
  auto second = save("Ein Satz", "A sentence", "selection", 1, synced);
  ASSERT_TRUE(second.ok()) << app_error_message(second.error());
  EXPECT_EQ((*second)->id, id);
  EXPECT_EQ(outbox(), std::vector<std::string>{"saved_sentences " + id + " upsert -"});
  EXPECT_GT(count("SELECT seq FROM sync_outbox"), seq);
}

// An unknown book id fails on the foreign key with a database error and inserts nothing.
TEST_F(Saved, AnUnknownBookFailsAndLeavesNothing) {
  auto r = save("text", std::nullopt, "selection", 1, "no-such-book");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), AppError::database("FOREIGN KEY constraint failed"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_sentences"), 0);
  // No transaction was left open: a later save works.
  EXPECT_TRUE(save("text").ok());
}

// Deleting is idempotent: the second call, for an id already gone, is also ok.
TEST_F(Saved, DeleteAnswersNothingAlsoForUnknownIds) {
  const SavedSentence s = saved("bye");
  EXPECT_TRUE(delete_sentence(state(), s.id).ok());
  EXPECT_TRUE(delete_sentence(state(), s.id).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_sentences"), 0);
}

// Rows inserted by hand: (id, page, text, translation or NULL, origin, created, updated).
class SavedListing : public Saved {
 protected:
  // The id is bound again for the fifth column. The page goes in as an integer. A translation of
  // "-" becomes NULL. An empty updated repeats created.
  void row(std::string id, int page, std::string text, std::string translation, std::string origin,
           std::string created, std::string updated = {}) {
    exec(
        "INSERT INTO saved_sentences VALUES (?1, ?2, CAST(?3 AS INTEGER), ?4, ?1, "
        "NULLIF(?5, '-'), ?6, ?7, ?8)",
        {id, book_, std::to_string(page), text, translation, origin, created,
         updated.empty() ? created : updated});
  }
  // Linear search; a page with no text gives a default SavedPageText, page 0 with empty fields.
  SavedPageText page_text(const SavedList& list, std::uint32_t page) {
    for (const auto& p : list.page_texts) {
      if (p.page == page) return p;
    }
    return {};
  }
};

// Sentences are ordered by page, then created_at, then insertion: s-tie-1 and s-tie-2 share a time
// and keep their order. The "page" row is left out of sentences but shows as page 1's text, with
// source "text". The fixture leaves saving on.
TEST_F(SavedListing, SentencesLeaveOutPagesAndFollowPageCreationInsertion) {
  row("s-late", 2, "late", "-", "box", "2024-01-03T00:00:00.000Z");
  row("s-tie-1", 2, "tie one", "-", "selection", "2024-01-02T00:00:00.000Z");
  row("s-tie-2", 2, "tie two", "-", "selection", "2024-01-02T00:00:00.000Z");
  row("s-page1", 1, "first page", "t", "selection", "2024-01-09T00:00:00.000Z");
  row("p-1", 1, "whole page", "translated", "page", "2024-01-01T00:00:00.000Z");
  auto list = list_saved(state(), book_);
  ASSERT_TRUE(list.ok()) << app_error_message(list.error());
  std::vector<std::string> ids;
  for (const auto& s : list->sentences) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"s-page1", "s-tie-1", "s-tie-2", "s-late"}));
  EXPECT_TRUE(list->saving);
  ASSERT_EQ(list->page_texts.size(), 1u);
  EXPECT_EQ(list->page_texts[0],
            (SavedPageText{1, "whole page", "translated", "text", "2024-01-01T00:00:00.000Z"}));
}

// Four pages trace the precedence. Page 1: a translated saved page beats a page image, with source
// "text". Page 2: the saved page still wins but is labelled "ocr", because the page also has a
// recognition result. Page 3: of the translated saved pages, p3-new wins by its later updated_at,
// which is reported as createdAt; untranslated p3-none is ignored although newest. Page 4: an
// image wins, keeping "ai" despite the recognition row, and takes its paragraph translation "A"
// and its own time.
TEST_F(SavedListing, SavedPagesComeBeforePageImagesAndAreRelabelledByRecognition) {
  const std::string image =
      R"({"source_language":"de","paragraphs":[{"source":"a","translation":"A"}]})";
  // Page 1: a saved page and a page image.
  row("p1", 1, "saved one", "saved translation one", "page", "2024-01-01T00:00:00.000Z");
  add_translation(book_, 1, "page_image", "image one", image, "2024-02-01T00:00:00.000Z");
  // Page 2: the same, and a recognition result.
  row("p2", 2, "saved two", "saved translation two", "page", "2024-01-01T00:00:00.000Z");
  add_translation(book_, 2, "page_image", "image two", image, "2024-02-01T00:00:00.000Z");
  add_translation(book_, 2, "ocr", "recognised two", "", "2024-03-01T00:00:00.000Z");
  // Page 3: two saved pages; the more recently updated one wins. A saved page without a
  // translation is not a page text.
  row("p3-old", 3, "old", "old translation", "page", "2024-01-05T00:00:00.000Z",
      "2024-01-05T00:00:00.000Z");
  row("p3-new", 3, "new", "new translation", "page", "2024-01-01T00:00:00.000Z",
      "2024-01-07T00:00:00.000Z");
  row("p3-none", 3, "untranslated", "-", "page", "2024-01-09T00:00:00.000Z");
  // Page 4: an image whose source was also recognised keeps its source "ai".
  add_translation(book_, 4, "page_image", "image four", image, "2024-02-01T00:00:00.000Z");
  add_translation(book_, 4, "ocr", "recognised four", "", "2024-03-01T00:00:00.000Z");

  auto list = list_saved(state(), book_);
  ASSERT_TRUE(list.ok()) << app_error_message(list.error());
  ASSERT_EQ(list->page_texts.size(), 4u);
  EXPECT_EQ(list->page_texts[0], (SavedPageText{1, "saved one", "saved translation one", "text",
                                                "2024-01-01T00:00:00.000Z"}));
  EXPECT_EQ(list->page_texts[1], (SavedPageText{2, "saved two", "saved translation two", "ocr",
                                                "2024-01-01T00:00:00.000Z"}));
  EXPECT_EQ(list->page_texts[2],
            (SavedPageText{3, "new", "new translation", "text", "2024-01-07T00:00:00.000Z"}));
  EXPECT_EQ(list->page_texts[3],
            (SavedPageText{4, "image four", "A", "ai", "2024-02-01T00:00:00.000Z"}));
}

// Page images are read as JSON records whose paragraph translations make the page's translation.
// Records that are not JSON, that lack a translation, or whose translations are all blank give no
// page text. The newest readable image wins, and a fenced record is read as well.
TEST_F(SavedListing, PageImagesAreReadAsPageTranslations) {
  struct Image {
    int page;
    const char* stored;
    const char* created;
  };
  const Image images[] = {
      // Paragraph translations trimmed, blank ones dropped, joined by a blank line.
      {1,
       R"({"paragraphs":[{"source":"a","translation":"  One.\n"},{"source":"b","translation":" "},{"source":"c","translation":"Two."}]})",
       "2024-01-01T00:00:00.000Z"},
      // Every translation blank: no page text.
      {2, R"({"source_language":null,"paragraphs":[{"source":"a","translation":" \t"}]})",
       "2024-01-01T00:00:00.000Z"},
      {3, R"({"paragraphs":[]})", "2024-01-01T00:00:00.000Z"},
      // Not JSON, or not the record: no page text.
      {4, "Sorry, I cannot read this page.", "2024-01-01T00:00:00.000Z"},
      {5, R"({"paragraphs":[{"source":"a"}]})", "2024-01-01T00:00:00.000Z"},
      // Two images: the newer one.
      {6, R"({"paragraphs":[{"source":"a","translation":"older"}]})", "2024-01-01T00:00:00.000Z"},
      {6, R"({"paragraphs":[{"source":"a","translation":"newer"}]})", "2024-01-02T00:00:00.000Z"},
      // The newer one does not read: the older one.
      {7, R"({"paragraphs":[{"source":"a","translation":"readable"}]})",
       "2024-01-01T00:00:00.000Z"},
      {7, R"({"paragraphs":[{"source":"a","translation":"x"}]} {"paragraphs":[]})",
       "2024-01-02T00:00:00.000Z"},
      // As a model may wrap it.
      {8, "```json\n{\"paragraphs\":[{\"source\":\"a\",\"translation\":\"fenced\"}]}\n```",
       "2024-01-01T00:00:00.000Z"},
  };
  // Each image's source text is "source " plus its page, checked below for page 6.
  for (const auto& i : images) {
    add_translation(book_, i.page, "page_image", "source " + std::to_string(i.page), i.stored,
                    i.created);
  }
  // A page_image row with a NULL page is left out of the page texts; it is not among the pages
  // expected below.
  exec(
      "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
      "source_text, translated_text, target_language, style, provider, model, created_at) "
      "VALUES ('no-page', 'no-page', ?1, NULL, 'page_image', 'h', 's', "
      "'{\"paragraphs\":[{\"source\":\"a\",\"translation\":\"t\"}]}', 'en', 'n', 'p', 'm', 'c')",
      {book_});

  auto list = list_saved(state(), book_);
  ASSERT_TRUE(list.ok()) << app_error_message(list.error());
  std::vector<std::pair<std::uint32_t, std::string>> got;
  for (const auto& p : list->page_texts) {
    EXPECT_EQ(p.source, "ai");
    got.emplace_back(p.page, p.translation);
  }
  // Pages 2 to 5 give nothing. Page 6 takes the newer image. Page 7 falls back to the older one,
  // since the newer holds text after its JSON. Page 8 is read inside its code fence.
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::string>>{
                     {1, "One.\n\nTwo."}, {6, "newer"}, {7, "readable"}, {8, "fenced"}}));
  // Page 6's time and source text both come from the newer image chosen.
  EXPECT_EQ(page_text(*list, 6).created_at, "2024-01-02T00:00:00.000Z");
  EXPECT_EQ(page_text(*list, 6).text, "source 6");
}

// Builds n letters cycling a to z, with an ideographic space, a space and a line break after every
// tenth. So letters(90) is a prefix of letters(100), and letters(89) stops one letter short of
// one.
std::string letters(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += static_cast<char>('a' + i % 26);
    if (i % 10 == 9) out += "\u3000 \n";  // white space does not count
  }
  return out;
}

// A recognised page takes the translation of a selection on the same page that covers its text.
// The cases bracket the bound: 90 of 100 non-white characters cover, 89 do not. On page 3 the
// newest covering selection, "newest", wins over a longer older one, while the still newer
// 10-letter one does not cover. Page 4's blank text is never covered, and page 5 gets nothing from
// page 6's selection.
TEST_F(SavedListing, RecognisedPagesTakeACoveringSelection) {
  const std::string recognised = letters(100);
  // Page 1: 90 of 100 characters cover; page 2: 89 do not.
  add_translation(book_, 1, "ocr", recognised, "", "2024-01-01T00:00:00.000Z");
  add_translation(book_, 1, "selection", letters(90), "ninety", "2024-01-02T00:00:00.000Z");
  add_translation(book_, 2, "ocr", recognised, "", "2024-01-01T00:00:00.000Z");
  add_translation(book_, 2, "selection", letters(89), "eighty-nine", "2024-01-02T00:00:00.000Z");
  // Page 3: a longer selection covers too; of two covering ones the newest is taken.
  add_translation(book_, 3, "ocr", recognised, "", "2024-01-01T00:00:00.000Z");
  add_translation(book_, 3, "selection", letters(150), "older and longer",
                  "2024-01-02T00:00:00.000Z");
  add_translation(book_, 3, "selection", letters(95), "newest", "2024-01-03T00:00:00.000Z");
  add_translation(book_, 3, "selection", letters(10), "newer but short",
                  "2024-01-04T00:00:00.000Z");
  // Page 4: recognised text of white space only is covered by nothing.
  add_translation(book_, 4, "ocr", " \u3000\n", "", "2024-01-01T00:00:00.000Z");
  add_translation(book_, 4, "selection", "anything", "x", "2024-01-02T00:00:00.000Z");
  // Page 5: a selection of another page does not count.
  add_translation(book_, 5, "ocr", recognised, "", "2024-01-01T00:00:00.000Z");
  add_translation(book_, 6, "selection", letters(100), "page six", "2024-01-02T00:00:00.000Z");

  auto list = list_saved(state(), book_);
  ASSERT_TRUE(list.ok()) << app_error_message(list.error());
  ASSERT_EQ(list->page_texts.size(), 2u);
  // Text and time come from the recognition row, the translation from the selection.
  EXPECT_EQ(list->page_texts[0],
            (SavedPageText{1, recognised, "ninety", "ocr", "2024-01-01T00:00:00.000Z"}));
  EXPECT_EQ(list->page_texts[1].page, 3u);
  EXPECT_EQ(list->page_texts[1].translation, "newest");
}

// ocr rows carry an engine, here "vision" or "ai". The AI-read text is tried first and wins on
// page 1 although it is older. On page 2 only the on-device text is covered by letters(41), so
// that row's text and time are reported.
TEST_F(SavedListing, AiReadRecognitionIsTriedBeforeOnDevice) {
  const std::string ai_text = letters(100);
  const std::string device_text = "zz " + letters(40);
  // Page 1: both are covered; the AI-read text wins although it is older.
  add_translation(book_, 1, "ocr", device_text, "", "2024-01-05T00:00:00.000Z", "vision");
  add_translation(book_, 1, "ocr", ai_text, "", "2024-01-01T00:00:00.000Z", "ai");
  add_translation(book_, 1, "selection", letters(100), "covers both", "2024-01-06T00:00:00.000Z");
  // Page 2: only the on-device text is covered; its own text and time are used.
  add_translation(book_, 2, "ocr", device_text, "", "2024-01-05T00:00:00.000Z", "vision");
  add_translation(book_, 2, "ocr", ai_text, "", "2024-01-01T00:00:00.000Z", "ai");
  add_translation(book_, 2, "selection", letters(41), "covers the device text",
                  "2024-01-06T00:00:00.000Z");

  auto list = list_saved(state(), book_);
  ASSERT_TRUE(list.ok()) << app_error_message(list.error());
  ASSERT_EQ(list->page_texts.size(), 2u);
  EXPECT_EQ(list->page_texts[0],
            (SavedPageText{1, ai_text, "covers both", "ocr", "2024-01-01T00:00:00.000Z"}));
  EXPECT_EQ(list->page_texts[1], (SavedPageText{2, device_text, "covers the device text", "ocr",
                                                "2024-01-05T00:00:00.000Z"}));
}

// An unknown book gives empty lists, not an error, and another book's cache rows never reach this
// book's list.
TEST_F(SavedListing, UnknownBooksGiveEmptyListsAndOtherBooksStayOut) {
  const std::string other = add_book("Other");
  row("mine", 1, "mine", "-", "selection", "2024-01-01T00:00:00.000Z");
  add_translation(other, 1, "page_image", "theirs",
                  R"({"paragraphs":[{"source":"a","translation":"b"}]})",
                  "2024-01-01T00:00:00.000Z");
  auto none = list_saved(state(), "no-such-book");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->sentences.empty());
  EXPECT_TRUE(none->page_texts.empty());
  auto mine = list_saved(state(), book_);
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ(mine->sentences.size(), 1u);
  EXPECT_TRUE(mine->page_texts.empty());
}

// A selection whose source text is a blob is skipped although it is newest, so the readable one
// supplies the translation. A page_image row with page -1 fails the whole list with a database
// error.
TEST_F(SavedListing, UnreadableRowsFailTheListButUnreadableSelectionsAreSkipped) {
  add_translation(book_, 1, "ocr", letters(100), "", "2024-01-01T00:00:00.000Z");
  exec(
      "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
      "source_text, translated_text, target_language, style, provider, model, created_at) "
      "VALUES ('blob', 'blob', ?1, 1, 'selection', 'h', x'41', 'unreadable', 'en', 'n', 'p', 'm', "
      "'2024-01-03T00:00:00.000Z')",
      {book_});
  add_translation(book_, 1, "selection", letters(100), "readable", "2024-01-02T00:00:00.000Z");
  auto list = list_saved(state(), book_);
  ASSERT_TRUE(list.ok()) << app_error_message(list.error());
  ASSERT_EQ(list->page_texts.size(), 1u);
  EXPECT_EQ(list->page_texts[0].translation, "readable");

  exec(
      "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
      "source_text, translated_text, target_language, style, provider, model, created_at) "
      "VALUES ('neg', 'neg', ?1, -1, 'page_image', 'h', 's', '{}', 'en', 'n', 'p', 'm', 'c')",
      {book_});
  auto failed = list_saved(state(), book_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().variant(), AppError::Variant::Database);
}

// Pins the JSON key order; a missing translation is written as null.
TEST(SavedJson, KeyOrder) {
  SavedSentence s{"i", "d", 3, "t", std::nullopt, "box", "c", "u"};
  EXPECT_EQ(saved_sentence_to_json(s).dump(),
            R"({"id":"i","documentId":"d","page":3,"text":"t","translation":null,"origin":"box",)"
            R"("createdAt":"c","updatedAt":"u"})");
  SavedList list{{s}, {SavedPageText{1, "x", "y", "ocr", "c"}}, true};
  EXPECT_EQ(saved_list_to_json(list).dump(),
            R"({"sentences":[)" + saved_sentence_to_json(s).dump() +
                R"(],"pageTexts":[{"page":1,"text":"x","translation":"y","source":"ocr",)"
                R"("createdAt":"c"}],"saving":true})");
}

}  // namespace
}  // namespace zorvane::study
