// list_vocabulary at 1,000 words of 20 contexts each (goal: under 30 ms per listing), through
// the dispatcher and as the feature call with its JSON text, beside reading the same rows with
// one plain join; each pair measured in turns (bench/paired.hpp).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "bench/paired.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "native/core/state.hpp"
#include "native/study/vocabulary.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Seeds one document, 1,000 words and 20,000 contexts in one transaction before anything is timed.
struct Fixture {
  zorvane::test_support::XdgHome home;
  zorvane::HeadlessShell shell;
  Fixture() {
    if (!shell.setup().ok()) std::abort();
    auto db = shell.app().state()->db.lock();
    if (!db) std::abort();
    // Each word's created_at is one second later than the one before, so w1000 is the newest word
    // and the listing order is fixed; the cross join of 1,000 words with n = 1..20 gives each word
    // 20 contexts on pages 1 to 20.
    auto seeded = (**db).exec(R"sql(
      BEGIN;
      INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, title,
                             created_at)
      VALUES ('book', 'hash', '/b.pdf', 'b.pdf', 1, 0, 'A book', '2024-01-01T00:00:00.000Z');
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
      INSERT INTO vocabulary (id, language, surface_form, lemma, translation, familiarity,
                              created_at, updated_at)
      SELECT 'w' || i, 'fr', 'mot' || i, 'lemme' || i, 'word ' || i, 'new',
             strftime('%Y-%m-%dT%H:%M:%f', '2024-01-01', '+' || i || ' seconds') || 'Z', 'u'
      FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
      INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, created_at)
      SELECT v.id, 'book', n.i, 'A sentence in which the word ' || v.surface_form || ' was met.',
             strftime('%Y-%m-%dT%H:%M:%f', '2024-02-01', '+' || n.i || ' seconds') || 'Z'
      FROM vocabulary v, n;
      COMMIT;
    )sql");
    if (!seeded) std::abort();
  }
  // The join reference opens this path, so it must name the database the shell seeded.
  std::string db_path() const { return (home.data_dir() / "reader.db").string(); }
};

Fixture& fixture() {
  // A function-local static: built on the first call only, so the seeding never lands in a timing.
  static Fixture f;
  return f;
}

void list_through_dispatcher(Fixture& f) {
  auto out = f.shell.invoke_wait("list_vocabulary");
  // Anything other than one entry per word aborts the run.
  if (out.kind != zorvane::Outcome::Kind::Ok || out.value.size() != 1000) std::abort();
  benchmark::DoNotOptimize(out);
}

// The feature call and the answer's JSON text, as the window's bridge sends it.
void list_and_write(Fixture& f) {
  auto list = zorvane::study::list_vocabulary(*f.shell.app().state(), std::nullopt, std::nullopt);
  if (!list || list->size() != 1000) std::abort();
  // Serialized the way the bridge sends it, so the timing includes writing the JSON text.
  std::string text = zorvane::study::vocabulary_list_to_json(*list).dump();
  benchmark::DoNotOptimize(text);
}

// The reference: every word and context row in one join, read as text.
void one_join(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  // Sorted newest first, like the seeded order the listing returns.
  sqlite3_prepare_v2(db,
                     "SELECT v.id, v.surface_form, v.lemma, v.translation, vc.page, vc.sentence, "
                     "d.title FROM vocabulary v JOIN vocabulary_context vc ON vc.vocabulary_id = "
                     "v.id LEFT JOIN documents d ON d.id = vc.document_id "
                     "ORDER BY v.created_at DESC, vc.created_at DESC",
                     -1, &st, nullptr);
  // The byte total is handed to DoNotOptimize, so the column reads cannot be optimized away.
  std::size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < 7; ++c)
      bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).size();
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(bytes);
}

}  // namespace

int main() {
  namespace bench = zorvane::bench;
  auto& f = fixture();
  sqlite3* db = nullptr;
  // Opened read-only on the seeded file, beside the shell's own connection.
  sqlite3_open_v2(f.db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // One join side is shared by both comparisons, so each is measured against the same reference.
  const bench::Side join{"one plain join", [&] { return bench::time_ms([&] { one_join(db); }); }};
  bench::compare("list_vocabulary, 1,000 words x 20 contexts", 21,
                 {"through the dispatcher",
                  [&] { return bench::time_ms([&] { list_through_dispatcher(f); }); }},
                 join);
  bench::compare(
      "list_vocabulary, 1,000 words x 20 contexts", 21,
      {"feature call + JSON text", [&] { return bench::time_ms([&] { list_and_write(f); }); }},
      join);
  sqlite3_close(db);
  return 0;
}
