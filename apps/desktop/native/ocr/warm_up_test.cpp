// The recogniser warm-up: one blank-page recognition per distinct language list of the
// scanned books, most recently opened first; one run per app.
#include <gtest/gtest.h>

#include "native/ocr/ocr_warm_up.hpp"
#include "native/ocr/scripted_recognizer.hpp"
#include "tests/support/reading_fixture.hpp"
#include "tests/support/wait_until.hpp"

namespace zorvane::ocr {
namespace {

class WarmUp : public ai::ReadingFixture {
 protected:
  void add_book(const std::string& hash, const char* language, int has_text_layer, int removed,
                const char* opened) {
    auto db = lock_db(state());
    documents::FileInfo info{"/books/" + hash + ".pdf", hash + ".pdf", hash, 1, 0};
    auto doc = documents::register_document(**db, info, std::string(64 - hash.size(), '0') + hash);
    ASSERT_TRUE(doc.ok());
    auto st = (*db)->prepare(
        "UPDATE documents SET source_language = ?2, has_text_layer = ?3, removed = ?4, "
        "last_opened_at = ?5 "
        "WHERE id = ?1");
    ASSERT_TRUE(st.ok());
    st->bind(1, doc->id);
    if (language) {
      st->bind(2, std::string_view(language));
    } else {
      st->bind_null(2);
    }
    st->bind(3, static_cast<std::int64_t>(has_text_layer))
        .bind(4, static_cast<std::int64_t>(removed));
    st->bind(5, std::string_view(opened));
    ASSERT_TRUE(st->run().ok());
  }
  ScopedRecognizer scoped_;
};

TEST_F(WarmUp, RecognisesOncePerDistinctLanguageList) {
  add_book("a1", "fa", 0, 0, "2026-01-09T00:00:00.000Z");
  add_book("a2", "ur", 0, 0, "2026-01-08T00:00:00.000Z");
  add_book("a3", "ar", 0, 0, "2026-01-07T00:00:00.000Z");
  add_book("a4", nullptr, 0, 0, "2026-01-06T00:00:00.000Z");
  add_book("a5", "", 0, 0, "2026-01-05T00:00:00.000Z");
  add_book("a6", "xx", 0, 0, "2026-01-04T00:00:00.000Z");
  add_book("a7", "de", 1, 0, "2026-01-10T00:00:00.000Z");  // has a text layer
  add_book("a8", "zh", 0, 1, "2026-01-10T00:00:00.000Z");  // removed
  warm_up_text_recognition(shell_.app());
  using L = std::optional<std::vector<std::string>>;
  EXPECT_EQ(scoped_.recognizer->calls, (std::vector<L>{L{{"ar-SA"}}, std::nullopt}));
  std::size_t ready = 0;
  for (const auto& line : log_.lines())
    ready += line.find("text recognition ready") != std::string::npos;
  EXPECT_EQ(ready, 2u);
  EXPECT_TRUE(log_.contains("text recognition ready tags=\"ar-SA\" ms="));
}

TEST_F(WarmUp, RunsOnItsOwnThreadOncePerAppWhileRecognitionFallsBack) {
  add_book("b1", "en", 0, 0, "2026-01-09T00:00:00.000Z");
  add_book("b2", "de", 0, 0, "2026-01-08T00:00:00.000Z");
  scoped_.recognizer->failure = "broken";
  scoped_.recognizer->supported = {"en-US", "de-DE"};
  // The blank PNG decodes, so the line finder answers: the first failure that ends the
  // warm-up needs both to fail, which a blank image never does. Both languages run.
  EXPECT_TRUE(shell_.app().start_warm_up([this] { warm_up_text_recognition(shell_.app()); }));
  EXPECT_FALSE(shell_.app().start_warm_up([] { FAIL() << "a second warm-up ran"; }));
  EXPECT_TRUE(test_support::wait_until([this] { return log_.contains("tags=\"de-DE\""); }));
  shell_.app().shutdown();  // joins the warm-up thread
  EXPECT_EQ(scoped_.recognizer->calls.size(), 2u);
}

}  // namespace
}  // namespace zorvane::ocr
