/*
 * Tests the cache key, the store, the replace and the lookup of ai/cache, and two failure paths.
 * The key test pins one exact digest and then checks, one change at a time, which input changes
 * move the key. The database tests use ReadingFixture's state and its document id, and read the
 * raw row through a direct query to see which columns a replace keeps.
 */
#include "native/ai/cache.hpp"

#include <gtest/gtest.h>

#include "tests/support/reading_fixture.hpp"

namespace zorvane::ai {
namespace {

// The reference input: page 3, a selection, no source language, English target, "natural" style.
// Every case below starts from a fresh copy of it.
CacheKeyInput base_input() {
  return CacheKeyInput{
      kBookHash, 3, CacheKind::Selection, "Bonjour tout le monde", std::nullopt, "en", "natural"};
}

// The expected digest was computed outside this code, so this line fails whenever the key text's
// layout or normalisation changes. The cases then check that a change moves the key only where the
// change matters.
TEST(CacheKey, KeyTextAndWhatChangesIt) {
  // Computed apart from this code: sha256 of "v1", book, page, kind, source hash, "auto",
  // target and style joined by U+001F.
  EXPECT_EQ(compute_cache_key(base_input()),
            "a192eb85de3bbafaacc33a934f33ef00faafcf007c4853cf5db98bda171b5210");

  const std::string key = compute_cache_key(base_input());
  // Each case names a change, applies it through a plain function pointer, and says whether the
  // key must stay equal to the reference key.
  const struct {
    const char* name;
    void (*change)(CacheKeyInput&);
    bool same;
  } cases[] = {
      {"spacing and bidirectional marks",
       [](CacheKeyInput& i) { i.source_text = "  Bonjour\u200E \t tout le\nmonde "; }, true},
      {"another page", [](CacheKeyInput& i) { i.page = 4; }, false},
      {"another kind", [](CacheKeyInput& i) { i.kind = CacheKind::Word; }, false},
      {"another style", [](CacheKeyInput& i) { i.style = "literary"; }, false},
      {"another target", [](CacheKeyInput& i) { i.target_language = "de"; }, false},
      {"an empty source language is not an absent one",
       [](CacheKeyInput& i) { i.source_language = ""; }, false},
      {"\"auto\" is the absent source language",
       [](CacheKeyInput& i) { i.source_language = "auto"; }, true},
      {"another book", [](CacheKeyInput& i) { i.book = "ff"; }, false},
      {"case matters", [](CacheKeyInput& i) { i.source_text = "bonjour tout le monde"; }, false},
  };
  // Each case starts from a fresh base_input, so one case's change cannot leak into the next.
  for (const auto& c : cases) {
    CacheKeyInput input = base_input();
    c.change(input);
    EXPECT_EQ(compute_cache_key(input) == key, c.same) << c.name;
  }
  // Both the cache key and source_hash must be 64 lower-case hex characters.
  for (const std::string& hex : {key, source_hash("x")}) {
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

class Cache : public ReadingFixture {};

TEST_F(Cache, LookupStoreAndReplace) {
  // The arrow reaches the optional inside an ok result, so this line also needs the lookup on an
  // empty table to succeed.
  EXPECT_FALSE(lookup_cached_translation(state(), base_input())->has_value());

  ASSERT_TRUE(
      store_translation(state(), base_input(),
                        {doc_id_, "Bonjour tout le monde", "Hello everyone", "zorvane", "m1"})
          .ok());
  auto hit = lookup_cached_translation(state(), base_input());
  ASSERT_TRUE(hit.ok() && hit->has_value());
  EXPECT_EQ((*hit)->translated_text, "Hello everyone");
  EXPECT_EQ((*hit)->provider, "zorvane");
  EXPECT_EQ((*hit)->model, "m1");

  // Reads the one translations row as a '|'-joined text of its columns, plus created_at and the
  // table's row count. ifnull shows a NULL source language as the word NULL.
  auto row = [&] {
    auto db = lock_db(state());
    auto st = *(*db)->prepare(
        "SELECT id || '|' || document_id || '|' || page || '|' || kind || '|' || source_text || "
        "'|' "
        "|| translated_text || '|' || ifnull(source_language, 'NULL') || '|' || provider || '|' "
        "|| model, created_at, (SELECT COUNT(*) FROM translations) FROM translations");
    return **st.query_one([](database::Statement& r) {
      return std::tuple(r.column_text(0), r.column_text(1), r.column_int64(2));
    });
  };
  const auto [first, first_at, count1] = row();
  // The id is a fresh uuid, so it is taken from the text before the first '|' and compared by
  // value below.
  const std::string id = first.substr(0, first.find('|'));
  EXPECT_EQ(first, id + "|" + doc_id_ +
                       "|3|selection|Bonjour tout le monde|Hello everyone|NULL|zorvane|m1");
  // 24 characters ending in Z fits a UTC stamp with three decimals of seconds.
  EXPECT_EQ(first_at.size(), 24u) << first_at;
  EXPECT_EQ(first_at.back(), 'Z');

  // Same key, but with a different document id and a differently spaced source. The replace must
  // keep the first row's document id and page.
  ASSERT_TRUE(
      store_translation(state(), base_input(),
                        {"another-doc", " Bonjour  tout le monde", "Hi all", "anthropic", "m2"})
          .ok());
  const auto [second, second_at, count2] = row();
  // A count of 1 shows the second store took the ON CONFLICT path instead of adding a row.
  EXPECT_EQ(count2, 1);
  // The row keeps its id, book and page; texts, provider, model and time are the new ones.
  EXPECT_EQ(second,
            id + "|" + doc_id_ + "|3|selection| Bonjour  tout le monde|Hi all|NULL|anthropic|m2");
  // Stamps of equal length and layout sort as text in time order, so a string comparison is
  // enough.
  EXPECT_GE(second_at, first_at);
}

TEST_F(Cache, APoisonedLockAndABrokenTableAreErrors) {
  {
    // The braces release the lock before the lookup, because the lookup takes it again. The rename
    // makes the prepare fail with no such table.
    auto db = lock_db(state());
    ASSERT_TRUE((*db)->exec("ALTER TABLE translations RENAME TO translations_gone").ok());
  }
  auto lookup = lookup_cached_translation(state(), base_input());
  ASSERT_FALSE(lookup.ok());
  EXPECT_EQ(app_error_kind(lookup.error()), "database");
  EXPECT_TRUE(app_error_message(lookup.error()).starts_with("Database error: no such table"))
      << app_error_message(lookup.error());

  // The lock is taken and an exception unwinds while it is held. The test expects later lock_db
  // calls to report this as a poisoned lock.
  try {
    auto held = state().db.lock();
    throw std::runtime_error("unwinds through the database lock");
  } catch (const std::runtime_error&) {
  }
  auto store = store_translation(state(), base_input(), {doc_id_, "a", "b", "c", "d"});
  ASSERT_FALSE(store.ok());
  // The store fails at lock_db, before any statement, with an internal error and not a database
  // error.
  EXPECT_EQ(store.error(), AppError::internal("database lock poisoned"));
}

}  // namespace
}  // namespace zorvane::ai
