/*
 * Names the cache kinds, derives the cache key and reads and writes rows of the translations table
 * by that key. compute_cache_key hashes a versioned text built from the request's parts.
 * lookup_cached_translation and store_translation both derive the key from a CacheKeyInput, so a
 * store followed by a lookup with equal input finds that row. Each of the two holds the database
 * lock from lock_db for the whole call, and returns the lock's or the statement's error as it
 * comes.
 */
#include "native/ai/cache.hpp"

#include <array>

#include "base/clock.hpp"
#include "base/crypto.hpp"
#include "base/ids.hpp"
#include "base/text.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"

namespace zorvane::ai {

std::string_view cache_kind_text(CacheKind kind) {
  // The array order must follow the enum's declaration order, because the enum's numeric value is
  // the index: Selection, value 0, gives "selection" and Ocr, value 8, gives "ocr". These texts
  // are also what the kind column holds and what other queries match on, such as 'page_image' and
  // 'ocr'.
  static constexpr std::array<std::string_view, 9> kTexts = {
      "selection", "word",       "explain",      "grammar", "ask",
      "summarize", "page_image", "region_image", "ocr"};
  return kTexts[static_cast<std::size_t>(kind)];
}

std::string source_hash(std::string_view source_text) {
  return base::text::sentence_text_hash(source_text);
}

std::string compute_cache_key(const CacheKeyInput& input) {
  // The "v1" prefix is part of the hashed text, so any change to the prefix changes every key.
  std::string text = "v1";
  auto part = [&text](std::string_view value) {
    text += kUnitSeparator;
    text += value;
  };
  part(input.book);
  part(std::to_string(input.page));
  part(cache_kind_text(input.kind));
  // The passage enters the key as its normalised hash. As the key test shows, spacing and
  // bidirectional marks do not change the key, but letter case does.
  part(source_hash(input.source_text));
  // An absent source language is written as "auto". An explicit "auto" therefore gives the same
  // key as an absent language, while an empty string gives a different one.
  part(input.source_language ? *input.source_language : std::string_view("auto"));
  part(input.target_language);
  part(input.style);
  // For page 3 the joined text reads "v1", book, "3", "selection", the source hash, "auto", target
  // and style, with U+001F between each part. Its SHA-256 is returned as 64 lower-case hex
  // characters.
  return base::sha256_hex(text);
}

AppResult<std::optional<CachedTranslation>> lookup_cached_translation(AppState& state,
                                                                      const CacheKeyInput& input) {
  const std::string key = compute_cache_key(input);
  auto db = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(database::prepare(
      *db, "SELECT translated_text, provider, model FROM translations WHERE cache_key = ?1"));
  st.bind(1, key);
  // When no row has the key, the result is an empty optional. That is how a miss is told apart
  // from a hit, as in the first lookup of the store-and-replace test.
  return database::read_first_row<CachedTranslation>(st, [](const database::Statement& row) {
    database::RowReader r(row);
    CachedTranslation t;
    t.translated_text = r.text(0);
    t.provider = r.text(1);
    t.model = r.text(2);
    return r.finish(std::move(t));
  });
}

AppResult<void> store_translation(AppState& state, const CacheKeyInput& input,
                                  const CacheEntry& entry) {
  const std::string key = compute_cache_key(input);
  // The source_hash column comes from the input's text, but the stored source_text comes from
  // entry.source_text, so the two need not match. The update clause leaves source_hash,
  // document_id, page, kind, languages and style as they were first written.
  const std::string hash = source_hash(input.source_text);
  auto db = ZV_TRY(lock_db(state));
  // A fresh id is made on every call, but it is only stored on a first insert. On a key conflict
  // the row's old id stays.
  const std::string id = base::uuid_v4();
  const std::string now = base::now_rfc3339();
  auto st = ZV_TRY(database::prepare(
      *db,
      "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
      "source_text, translated_text, source_language, target_language, style, provider, model, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
      "ON CONFLICT(cache_key) DO UPDATE SET translated_text = excluded.translated_text, "
      "source_text = excluded.source_text, provider = excluded.provider, model = excluded.model, "
      "created_at = excluded.created_at"));
  // Parameter numbers follow the column list of the INSERT. An absent input.source_language at 9
  // ends up as a NULL column, which the store test reads back as NULL.
  st.bind(1, id).bind(2, key).bind(3, entry.document_id).bind(4, input.page);
  st.bind(5, cache_kind_text(input.kind)).bind(6, hash).bind(7, entry.source_text);
  st.bind(8, entry.translated_text).bind(9, input.source_language);
  st.bind(10, input.target_language).bind(11, input.style).bind(12, entry.provider);
  st.bind(13, entry.model).bind(14, now);
  return database::run(st);
}

}  // namespace zorvane::ai
