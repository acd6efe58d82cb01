#include "native/sync/sync_pass.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include <fmt/format.h>

#include "base/crypto.hpp"
#include "base/ids.hpp"
#include "base/url.hpp"
#include "base/version.hpp"
#include "native/sync/book_sync.hpp"
#include "native/sync/changes.hpp"
#include "native/sync/inbox_reader.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sync_devices.hpp"

namespace zorvane::sync {
namespace {

using base::Json;
using test_support::ApiAt;
using test_support::Device;
using test_support::differences;
using test_support::error_text;
using test_support::expect_sound;
using test_support::snapshot;
using zorvane::test_support::FakeProductServer;
using zorvane::test_support::ScriptedResponse;

class SyncPass : public ::testing::Test {
 protected:
  void SetUp() override {
    a_.sign_in();
    b_.sign_in();
  }
  SyncReport pass(Device& d) {
    auto r = run_sync_pass(d.state());
    EXPECT_TRUE(r.ok()) << (r ? "" : error_text(r.error()));
    return r ? *r : SyncReport{};
  }
  // A book on `a_` with sync switched on (its PDF uploaded); its id.
  std::string synced_book_on_a(const std::string& name = "Buch") {
    const std::string id = a_.add_book(name);
    auto on = set_book_sync(a_.state(), id, true);
    EXPECT_TRUE(on.ok()) << (on ? "" : error_text(on.error()));
    return id;
  }

  zorvane::test_support::LogCapture log_{"zorvane_lib=info"};
  FakeProductServer server_;
  ApiAt api_{server_.url()};
  Device a_;
  Device b_;
};

TEST_F(SyncPass, TwoDevicesConvergeOnABookAndItsRecords) {
  const std::string id_a = a_.add_book("Der Process");
  a_.exec(
      "INSERT INTO notes VALUES ('n1', ?1, 2, 'Notiz', 'Zitat', '2026-01-01T00:00:00.000Z', "
      "'2026-01-01T00:00:00.000Z')",
      {id_a});
  a_.exec(
      "INSERT INTO reading_progress VALUES (?1, 12, 0.5, 1.25, 'single', 0, "
      "'2026-01-01T00:00:00.000Z')",
      {id_a});
  a_.exec("INSERT INTO folders VALUES ('f1', 'Romane', '2026-01-01T00:00:00.000Z')");
  a_.exec(
      "UPDATE documents SET folder_id = 'f1', folder_updated_at = '2026-01-01T00:00:00.000Z', "
      "source_language = 'de'");

  auto on = set_book_sync(a_.state(), id_a, true);
  ASSERT_TRUE(on.ok()) << error_text(on.error());
  EXPECT_TRUE(on->document.sync_enabled);
  ASSERT_TRUE(on->report);
  EXPECT_EQ(on->report->sent, 3u);  // note, progress, folder
  // The upload: streamed, with its query, the bearer and the content type.
  auto uploads = server_.requests_to("/v1/sync/pdf");
  ASSERT_EQ(uploads.size(), 1u);
  const std::string hash = a_.one("SELECT file_hash FROM documents");
  EXPECT_EQ(uploads[0].target, "/v1/sync/pdf?hash=" + hash +
                                   "&title=Der+Process&fileName=Der+Process.pdf&language=de");
  EXPECT_EQ(uploads[0].header("content-type"), std::optional<std::string>("application/pdf"));
  EXPECT_FALSE(uploads[0].header("content-length"));
  EXPECT_TRUE(server_.account_token_valid(*uploads[0].header("authorization")));

  const SyncReport got = pass(b_);
  EXPECT_EQ(got.books, std::vector<std::string>{"Der Process"});
  EXPECT_EQ(got.received, 3u);
  const std::string id_b = b_.one("SELECT id FROM documents");
  EXPECT_EQ(got.positions, (std::vector<SyncPosition>{{id_b, 12}}));
  // The bytes arrived whole under their hash; the id went as one encoded segment.
  const auto stored = b_.root() / "library" / (hash + ".pdf");
  auto stored_hash = documents::hash_file(stored);
  ASSERT_TRUE(stored_hash.ok());
  EXPECT_EQ(*stored_hash, hash);
  EXPECT_EQ(
      b_.one("SELECT file_path, file_name, title, sync_enabled, source_language FROM documents"),
      stored.string() + "|Der Process.pdf|Der Process|1|de");
  bool encoded = false;
  for (const auto& r : server_.requests()) {
    if (r.path.rfind("/v1/sync/pdf/", 0) == 0) encoded = r.path.find("pdf%2F") != std::string::npos;
  }
  EXPECT_TRUE(encoded);
  EXPECT_TRUE(server_.inbox("device-2").empty());
  EXPECT_EQ(snapshot(a_), snapshot(b_));

  // Edits on both sides meet.
  b_.exec("UPDATE notes SET body = 'von B', updated_at = '2026-01-03T00:00:00.000Z'");
  a_.exec(
      "INSERT INTO saved_sentences VALUES ('s1', ?1, 1, 'Satz.', 'h', NULL, 'manual', "
      "'2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z')",
      {id_a});
  pass(a_);
  pass(b_);
  pass(a_);
  EXPECT_EQ(a_.one("SELECT body FROM notes"), "von B");
  EXPECT_EQ(snapshot(a_), snapshot(b_));

  // The same announcement again: the book is here, nothing is fetched.
  server_.add_inbox_item("device-2",
                         {{"id", "again"}, {"kind", "pdf"}, {"body", {{"hash", hash}}}});
  EXPECT_TRUE(pass(b_).books.empty());
  EXPECT_EQ(b_.one("SELECT count(*) FROM documents"), "1");
}

TEST_F(SyncPass, SeededRandomEditsConvergeOnBothDevices) {
  const std::string id_a = synced_book_on_a();
  pass(b_);
  const std::string id_b = b_.one("SELECT id FROM documents");
  ASSERT_EQ(b_.one("SELECT sync_enabled FROM documents"), "1");

  // ZORVANE_TEST_SEED repeats a failed run.
  const char* given = std::getenv("ZORVANE_TEST_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::stoul(given)) : std::random_device{}();
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937 rng(seed);
  int clock = 0;
  auto stamp = [&] {
    ++clock;
    return fmt::format("2026-02-{:02}T{:02}:{:02}:{:02}.000Z", 1 + clock / 86400, clock / 3600 % 24,
                       clock / 60 % 60, clock % 60);
  };
  auto pick = [&](std::vector<std::string> v) {
    return v.empty() ? std::string() : v[rng() % v.size()];
  };
  Device* devices[] = {&a_, &b_};
  // Only the injected download failures may end a pass; true when it went through.
  auto allowed = [](const auto& result, const char* what) {
    if (result) return true;
    const std::string text = error_text(result.error());
    EXPECT_TRUE(text == "source: The download failed (503). Try again in a moment." ||
                text == "source: your other device didn't answer properly. Try again in a moment.")
        << what << ": " << text;
    return false;
  };
  const std::string books[] = {id_a, id_b};
  int made = 0;
  for (int round = 0; round < 6; ++round) {
    // Deleted rows are left alone by the other device in the same round: a delete
    // racing an edit is settled by the order of the passes, not by a rule.
    std::set<std::string> touched[2];
    std::set<std::string> deleted[2];
    for (int op = 0; op < 30; ++op) {
      const int side = static_cast<int>(rng() % 2);
      Device& d = *devices[side];
      const std::string& book = books[side];
      const std::string name = fmt::format("{}{}", side == 0 ? "a" : "b", ++made);
      // A row may be deleted when the other side left it alone, and edited when the
      // other side did not delete it.
      auto free = [&](const std::string& key) { return !touched[1 - side].contains(key); };
      auto kept = [&](const std::string& key) { return !deleted[1 - side].contains(key); };
      const std::string t = stamp();
      switch (rng() % 11) {
        case 0:
          d.exec("INSERT INTO notes VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?5)",
                 {base::uuid_v4(), book, std::to_string(rng() % 20), name, t});
          break;
        case 1: {
          const std::string n = pick(d.rows("SELECT id FROM notes"));
          if (n.empty() || !kept("n" + n)) break;
          touched[side].insert("n" + n);
          d.exec("UPDATE notes SET body = ?2, updated_at = ?3 WHERE id = ?1", {n, name, t});
          break;
        }
        case 2: {
          const std::string n = pick(d.rows("SELECT id FROM notes"));
          if (n.empty() || !free("n" + n)) break;
          touched[side].insert("n" + n);
          deleted[side].insert("n" + n);
          d.exec("DELETE FROM notes WHERE id = ?1", {n});
          break;
        }
        case 3:
          d.exec(
              "INSERT INTO saved_sentences VALUES (?1, ?2, ?3, ?4, ?5, NULL, 'manual', ?6, ?6)",
              {base::uuid_v4(), book, std::to_string(rng() % 5), name, base::sha256_hex(name), t});
          break;
        case 4: {
          const std::string s = pick(d.rows("SELECT id FROM saved_sentences"));
          if (s.empty()) break;
          const std::string key =
              "s" + d.one("SELECT text FROM saved_sentences WHERE id = ?1", {s});
          if (rng() % 2 == 0 && free(key)) {
            touched[side].insert(key);
            deleted[side].insert(key);
            d.exec("DELETE FROM saved_sentences WHERE id = ?1", {s});
          } else if (kept(key)) {
            touched[side].insert(key);
            d.exec("UPDATE saved_sentences SET translation = ?2, updated_at = ?3 WHERE id = ?1",
                   {s, name, t});
          }
          break;
        }
        case 5:
          // Pages count from 1, as every save here stores them.
          d.exec(
              "UPDATE reading_progress SET page_number = ?2, updated_at = ?3 WHERE document_id = "
              "?1",
              {book, std::to_string(1 + rng() % 300), t});
          d.exec(
              "INSERT OR IGNORE INTO reading_progress (document_id, page_number, updated_at) "
              "VALUES (?1, ?2, ?3)",
              {book, std::to_string(1 + rng() % 300), t});
          break;
        case 6: {
          const std::string w = base::uuid_v4();
          d.exec("INSERT INTO vocabulary VALUES (?1, 'de', ?2, NULL, NULL, NULL, 'new', ?3, ?3)",
                 {w, name, t});
          d.exec(
              "INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, "
              "created_at) VALUES (?1, ?2, 1, ?3, ?4)",
              {w, book, "Satz " + name, t});
          break;
        }
        case 7: {
          const std::string w = pick(d.rows("SELECT surface_form FROM vocabulary"));
          if (w.empty()) break;
          if (rng() % 3 == 0 && free("w" + w)) {
            touched[side].insert("w" + w);
            deleted[side].insert("w" + w);
            d.exec("DELETE FROM vocabulary WHERE surface_form = ?1", {w});
          } else if (kept("w" + w)) {
            touched[side].insert("w" + w);
            d.exec(
                "UPDATE vocabulary SET familiarity = ?2, updated_at = ?3 WHERE surface_form = ?1",
                {w, rng() % 2 ? "learning" : "known", t});
          }
          break;
        }
        case 8:
          d.exec(
              "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
              "source_text, translated_text, target_language, style, provider, model, "
              "created_at) VALUES (?1, ?2, ?3, 1, 'passage', 'h', 'a', ?4, 'en', 'natural', 'p', "
              "'m', ?5)",
              {base::uuid_v4(), "v1:" + name, book, name, t});
          break;
        case 10: {
          // A new book with a note goes to the other device, whose first download of it
          // fails: the note must still arrive once the book does.
          const std::string id = d.add_book(name);
          d.exec("INSERT INTO notes VALUES (?1, ?2, 1, ?3, NULL, ?4, ?4)",
                 {base::uuid_v4(), id, name, t});
          allowed(set_book_sync(d.state(), id, true), "book switch");
          std::string pdf;
          for (const Json& item : server_.inbox(side == 0 ? "device-2" : "device-1")) {
            if (item.value("kind", "") == "pdf") pdf = item["id"];
          }
          ASSERT_FALSE(pdf.empty());
          ScriptedResponse failure = ScriptedResponse::text(503, "busy");
          if (rng() % 2 == 0) {
            failure = ScriptedResponse::text(200, "%PDF-1.4\n", "application/pdf");
            failure.header("Content-Length", "4096").close_early();
          }
          server_.answer_once("GET", "/v1/sync/pdf/" + base::url::encode_keeping_unreserved(pdf),
                              failure);
          break;
        }
        default: {
          const std::string folder = pick({"Romane", "Krimis", "Gedichte", ""});
          if (!folder.empty()) {
            d.exec("INSERT OR IGNORE INTO folders VALUES (?1, ?2, ?3)",
                   {base::uuid_v4(), folder, t});
          }
          d.exec(
              "UPDATE documents SET folder_id = (SELECT id FROM folders WHERE name = ?2), "
              "folder_updated_at = ?3 WHERE id = ?1",
              {book, folder, t});
          break;
        }
      }
    }
    // Passes in turn until three in a row went through: a failed download ends a pass,
    // the next one takes the book up again.
    int clean = 0;
    for (int turn = 0; clean < 3 && turn < 40; ++turn) {
      clean = allowed(run_sync_pass(devices[turn % 2]->state()), "pass") ? clean + 1 : 0;
    }
    EXPECT_EQ(clean, 3);
    ASSERT_EQ(differences(snapshot(a_), snapshot(b_)), std::vector<std::string>{})
        << "round " << round;
    EXPECT_EQ(a_.one("SELECT count(*) FROM sync_outbox"), "0");
    EXPECT_EQ(b_.one("SELECT count(*) FROM sync_outbox"), "0");
  }
}

TEST_F(SyncPass, PushesInBoundedBatches) {
  const std::string id = a_.add_book("Buch");
  a_.exec("UPDATE documents SET sync_enabled = 1");
  a_.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
      "INSERT INTO notes SELECT 'n' || i, ?1, 1, 'b', NULL, 't', 't' FROM n",
      {id});
  // A row deleted before the pass sends nothing and its entry goes.
  a_.exec("INSERT INTO sync_outbox (tbl, key, op) VALUES ('notes', 'gone', 'upsert')");
  EXPECT_EQ(pass(a_).sent, 1200u);
  std::vector<std::size_t> sizes;
  for (const auto& r : server_.requests_to("/v1/sync/changes")) {
    sizes.push_back(Json::parse(r.body)["changes"].size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_EQ(a_.one("SELECT count(*) FROM sync_outbox"), "0");

  // Two changes of 900,000 bytes each go in two requests.
  const std::string big(900'000, 'x');
  a_.exec("UPDATE notes SET body = ?1 WHERE id IN ('n1', 'n2')", {big});
  EXPECT_EQ(pass(a_).sent, 2u);
  EXPECT_EQ(server_.requests_to("/v1/sync/changes").size(), 5u);
}

// The ids of each POST of changes from the `from`-th on, one line per POST.
std::vector<std::string> posted_ids(const FakeProductServer& server, std::size_t from) {
  std::vector<std::string> posts;
  const auto requests = server.requests_to("/v1/sync/changes");
  for (std::size_t i = from; i < requests.size(); ++i) {
    std::string ids;
    const Json body = Json::parse(requests[i].body);
    for (const Json& c : body["changes"]) ids += c.value("id", "?") + " ";
    posts.push_back(ids);
  }
  return posts;
}

// A change larger than a batch goes alone in its own POST: it waits unless it is the first of
// its batch, and a change queued after it goes in the next POST. It arrives whole.
TEST_F(SyncPass, AChangeLargerThanABatchGoesAloneAndArrivesWhole) {
  const std::string id = synced_book_on_a();
  pass(b_);
  auto note = [&](const std::string& note_id, const std::string& body) {
    a_.exec(
        "INSERT INTO notes VALUES (?1, ?2, 1, ?3, NULL, '2026-01-01T00:00:00.000Z', "
        "'2026-01-01T00:00:00.000Z')",
        {note_id, id, body});
  };
  std::string large;
  while (large.size() < 2'000'000) large += "Größe, Ж ";
  note("klein-1", "eins");
  note("gross", large);
  note("klein-2", "zwei");
  const auto before = server_.requests_to("/v1/sync/changes").size();
  const SyncReport sent = pass(a_);
  EXPECT_EQ(sent.sent, 3u);
  EXPECT_FALSE(sent.failure);
  EXPECT_EQ(posted_ids(server_, before),
            (std::vector<std::string>{"klein-1 ", "gross ", "klein-2 "}));
  EXPECT_EQ(a_.one("SELECT count(*) FROM sync_outbox"), "0");
  EXPECT_FALSE(log_.contains("too large"));

  const SyncReport got = pass(b_);
  EXPECT_EQ(got.received, 3u);
  EXPECT_EQ(b_.one("SELECT body = ?1 FROM notes WHERE id = 'gross'", {large}), "1");
  EXPECT_EQ(b_.rows("SELECT id FROM notes ORDER BY id"),
            (std::vector<std::string>{"gross", "klein-1", "klein-2"}));
}

// A change the server refuses for its size when it goes alone can never go: its entry is set
// aside, the user is told, and the changes queued after it still leave. The note stays here, and
// an edit that makes it small enough sends it as usual.
TEST_F(SyncPass, AChangeTheServerRefusesForItsSizeIsSetAsideAndTheRestGo) {
  const std::string id = synced_book_on_a();
  pass(b_);
  server_.set_changes_body_limit(1'000'000);
  const std::string large(2'000'000, 'x');
  for (const auto& [note_id, body] : {std::pair<std::string, std::string>{"gross", large},
                                      {"klein-1", "eins"},
                                      {"klein-2", "zwei"},
                                      {"klein-3", "drei"}}) {
    a_.exec(
        "INSERT INTO notes VALUES (?1, ?2, 1, ?3, NULL, '2026-01-01T00:00:00.000Z', "
        "'2026-01-01T00:00:00.000Z')",
        {note_id, id, body});
  }
  const auto before = server_.requests_to("/v1/sync/changes").size();

  auto out = a_.shell().invoke_wait("sync_now");
  ASSERT_EQ(out.kind, Outcome::Kind::Error) << out.value.dump();
  EXPECT_EQ(out.value.dump(),
            R"({"kind":"unsupported","message":"A change was too large for the server, so it was )"
            R"(not sent to your other devices. It stays on this device; once it is shorter, it )"
            R"(is sent again.","retryable":false})");
  EXPECT_EQ(posted_ids(server_, before),
            (std::vector<std::string>{"gross ", "klein-1 klein-2 klein-3 "}));
  EXPECT_TRUE(
      log_.contains(R"(change too large for the server set aside table="notes" key="gross")"))
      << testing::PrintToString(log_.bodies());
  EXPECT_EQ(a_.one("SELECT count(*) FROM sync_outbox"), "0");
  EXPECT_EQ(a_.one("SELECT body = ?1 FROM notes WHERE id = 'gross'", {large}), "1");
  pass(b_);
  EXPECT_EQ(b_.rows("SELECT id FROM notes ORDER BY id"),
            (std::vector<std::string>{"klein-1", "klein-2", "klein-3"}));

  // Nothing is tried again until the note changes.
  EXPECT_FALSE(pass(a_).failure);
  EXPECT_EQ(server_.requests_to("/v1/sync/changes").size(), before + 2);
  a_.exec(
      "UPDATE notes SET body = 'kurz', updated_at = '2026-01-02T00:00:00.000Z' WHERE id = "
      "'gross'");
  const SyncReport again = pass(a_);
  EXPECT_EQ(again.sent, 1u);
  EXPECT_FALSE(again.failure);
  pass(b_);
  EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = 'gross'"), "kurz");
}

// A batch of several changes refused for its size ends the pass as any failed POST does: each
// change may go alone, so none is set aside and all of them wait.
TEST_F(SyncPass, ABatchOfSeveralRefusedForItsSizeEndsThePass) {
  const std::string id = synced_book_on_a();
  server_.set_changes_body_limit(1'000'000);
  const std::string part(400'000, 'x');
  for (const char* note_id : {"teil-1", "teil-2", "teil-3"}) {
    a_.exec("INSERT INTO notes VALUES (?1, ?2, 1, ?3, NULL, 't', 't')", {note_id, id, part});
  }
  const auto before = server_.requests_to("/v1/sync/changes").size();
  const std::string stamped = a_.one("SELECT last_sync FROM sync_state");
  auto r = run_sync_pass(a_.state());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().status(), 413);
  EXPECT_EQ(posted_ids(server_, before), std::vector<std::string>{"teil-1 teil-2 teil-3 "});
  EXPECT_EQ(a_.rows("SELECT key FROM sync_outbox ORDER BY seq"),
            (std::vector<std::string>{"teil-1", "teil-2", "teil-3"}));
  EXPECT_EQ(a_.one("SELECT last_sync FROM sync_state"), stamped);
  EXPECT_FALSE(log_.contains("set aside"));

  server_.set_changes_body_limit(std::nullopt);
  EXPECT_EQ(pass(a_).sent, 3u);
}

// A position from another device is held to the limits a save here applies, so the reader
// never reopens at a zoom or scroll it could not have saved itself.
TEST_F(SyncPass, APositionFromAnotherDeviceIsHeldToTheLocalLimits) {
  synced_book_on_a();
  pass(b_);
  const std::string hash = b_.one("SELECT file_hash FROM documents");
  const std::string book = b_.one("SELECT id FROM documents");
  const struct {
    const char* name;
    Json page;
    Json scroll;
    Json zoom;
    Json rotation;
    const char* stored;  // page_number|scroll_fraction|zoom|rotation
  } rows[] = {
      {"zoom -1", 3, 0.5, -1, 0, "3|0.5|0.1|0"},
      {"zoom 0", 3, 0.5, 0, 0, "3|0.5|0.1|0"},
      {"zoom 1e308", 3, 0.5, 1e308, 0, "3|0.5|8.0|0"},
      {"scroll -1", 3, -1, 1.5, 0, "3|0.0|1.5|0"},
      {"scroll 1000", 3, 1000, 1.5, 0, "3|1.0|1.5|0"},
      {"rotation -90", 3, 0.5, 1.5, -90, "3|0.5|1.5|270"},
      {"page 0", 0, 0.5, 1.5, 0, "1|0.5|1.5|0"},
      {"in range", 3, 0.25, 2, 90, "3|0.25|2.0|90"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string at = fmt::format("2027-01-01T00:00:{:02}.000Z", n);
    server_.add_inbox_item("device-2", {{"id", fmt::format("p-{}", n++)},
                                        {"kind", "changes"},
                                        {"body",
                                         {{"changes",
                                           {{{"t", "reading_progress"},
                                             {"doc", hash},
                                             {"pageNumber", row.page},
                                             {"scrollFraction", row.scroll},
                                             {"zoom", row.zoom},
                                             {"viewMode", "single"},
                                             {"rotation", row.rotation},
                                             {"updatedAt", at}}}}}}});
    const SyncReport got = pass(b_);
    EXPECT_EQ(got.received, 1u);
    EXPECT_EQ(b_.one("SELECT page_number, scroll_fraction, zoom, rotation FROM reading_progress"),
              row.stored);
    // The position reported is the one stored.
    const std::string page = b_.one("SELECT page_number FROM reading_progress");
    EXPECT_EQ(got.positions,
              (std::vector<SyncPosition>{{book, static_cast<std::uint32_t>(std::stoul(page))}}));
    auto out = b_.shell().invoke_wait("reopen_document", R"({"id":")" + book + R"("})");
    ASSERT_EQ(out.kind, Outcome::Kind::Ok) << out.value.dump();
    const Json& progress = out.value["progress"];
    EXPECT_GE(progress["zoom"].get<double>(), 0.1);
    EXPECT_LE(progress["zoom"].get<double>(), 8.0);
    EXPECT_GE(progress["scrollFraction"].get<double>(), 0.0);
    EXPECT_LE(progress["scrollFraction"].get<double>(), 1.0);
  }
}

TEST_F(SyncPass, ItemsThatCanNeverApplyDoNotBlockTheOthers) {
  synced_book_on_a();
  const std::string hash = a_.one("SELECT file_hash FROM documents");
  pass(b_);
  auto change = [&](const std::string& id, const std::optional<std::string>& body) {
    Json c = {{"t", "notes"}, {"doc", hash},      {"id", id},
              {"page", 1},    {"createdAt", "t"}, {"updatedAt", "t"}};
    if (body) c["body"] = *body;
    return c;
  };
  // A book the server no longer has, then a changes item holding one change without its
  // body, then an item of a kind this version does not know.
  server_.add_inbox_item("device-2",
                         {{"id", "pdf/404"}, {"kind", "pdf"}, {"body", {{"hash", "ab"}}}});
  server_.add_inbox_item(
      "device-2",
      {{"id", "c1"},
       {"kind", "changes"},
       {"body",
        {{"changes",
          {change("ok1", "eins"), change("bad", std::nullopt), change("ok2", "zwei")}}}}});
  server_.add_inbox_item("device-2", {{"kind", "mystery"}});
  auto got = run_sync_pass(b_.state());
  ASSERT_TRUE(got.ok()) << error_text(got.error());
  EXPECT_EQ(got->received, 2u);
  ASSERT_TRUE(got->failure);
  EXPECT_EQ(error_text(*got->failure),
            "not_found: Not found: This book's PDF is no longer available.");
  EXPECT_EQ(b_.rows("SELECT id FROM notes ORDER BY id"), (std::vector<std::string>{"ok1", "ok2"}));
  EXPECT_TRUE(log_.contains("skipped a change that does not fit"));
  EXPECT_TRUE(log_.contains("synced book given up"));
  auto acks = server_.requests_to("/v1/sync/ack");
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(Json::parse(acks.back().body)["ids"].dump(), R"(["pdf/404","c1",null])");
  EXPECT_TRUE(server_.inbox("device-2").empty());
  EXPECT_EQ(b_.one("SELECT applying FROM sync_state"), "0");
  EXPECT_NE(b_.one("SELECT last_sync FROM sync_state"), "∅");
}

// A book that may still come ends the pass at its item: the records after it wait with it,
// so they are not applied (to nothing) before the book is here.
TEST_F(SyncPass, RecordsAfterABookThatFailedWaitForIt) {
  const std::string id = a_.add_book("Buch");
  a_.exec(
      "INSERT INTO notes VALUES ('n1', ?1, 2, 'Notiz', NULL, '2026-01-01T00:00:00.000Z', "
      "'2026-01-01T00:00:00.000Z')",
      {id});
  ASSERT_TRUE(set_book_sync(a_.state(), id, true).ok());
  const auto items = server_.inbox("device-2");
  ASSERT_EQ(items.size(), 2u);
  server_.answer_once(
      "GET",
      "/v1/sync/pdf/" + base::url::encode_keeping_unreserved(items[0]["id"].get<std::string>()),
      zorvane::test_support::ScriptedResponse::text(503, "busy"));

  auto out = b_.shell().invoke_wait("sync_now");
  ASSERT_EQ(out.kind, Outcome::Kind::Error);
  EXPECT_EQ(
      out.value.dump(),
      R"({"kind":"source","message":"The download failed (503). Try again in a moment.","retryable":true})");
  EXPECT_TRUE(server_.requests_to("/v1/sync/ack").empty());
  EXPECT_EQ(server_.inbox("device-2"), items);
  {
    std::lock_guard lock(b_.sink().mutex);
    EXPECT_TRUE(b_.sink().events.empty());
  }
  EXPECT_EQ(b_.one("SELECT last_sync FROM sync_state"), "∅");

  const SyncReport next = pass(b_);
  EXPECT_EQ(next.books, std::vector<std::string>{"Buch"});
  EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = 'n1'"), "Notiz");
  EXPECT_TRUE(server_.inbox("device-2").empty());
}

TEST_F(SyncPass, FullInboxPagesAreReadAgain) {
  synced_book_on_a();
  pass(b_);
  server_.set_inbox_page(50);
  for (int i = 0; i < 120; ++i) {
    server_.add_inbox_item("device-2", {{"id", i}, {"kind", "changes"}, {"body", Json::object()}});
  }
  const auto before = server_.requests_to("/v1/sync/inbox").size();
  pass(b_);
  EXPECT_EQ(server_.requests_to("/v1/sync/inbox").size() - before, 3u);  // 50, 50, 20
  EXPECT_TRUE(server_.inbox("device-2").empty());
}

// The stall limit of the rows that test a stall; every other row reads with the program's own
// limits, which no loaded machine comes near.
constexpr std::chrono::milliseconds kStallLimit(1000);
const InboxLimits kStallingInbox = [] {
  InboxLimits limits;
  limits.stall = kStallLimit;
  return limits;
}();
// The budget of the rows that fill it, with the program's own time limits.
InboxLimits budget_of(std::uint64_t bytes) {
  InboxLimits limits;
  limits.item_budget = bytes;
  return limits;
}

// A change of one note of B's synced book, and a "changes" item holding one.
Json note_change(const std::string& hash, const std::string& note, const std::string& body) {
  return {{"t", "notes"}, {"doc", hash},      {"id", note},      {"page", 1},
          {"body", body}, {"createdAt", "t"}, {"updatedAt", "t"}};
}
Json note_item(const std::string& hash, const std::string& item, const std::string& note,
               const std::string& body) {
  return {
      {"id", item}, {"kind", "changes"}, {"body", {{"changes", {note_change(hash, note, body)}}}}};
}

class SyncInbox : public SyncPass {
 protected:
  void SetUp() override {
    SyncPass::SetUp();
    synced_book_on_a();
    pass(b_);
    hash_ = a_.one("SELECT file_hash FROM documents");
    b_.exec("UPDATE sync_state SET last_sync = NULL");
    acks_ = server_.requests_to("/v1/sync/ack").size();
  }
  bool nothing_acknowledged() { return server_.requests_to("/v1/sync/ack").size() == acks_; }
  AppResult<SyncReport> pass_b(const InboxLimits& limits = {}) {
    return run_sync_pass(b_.state(), {}, limits);
  }
  Json last_sync() {
    auto status = sync_status(b_.state());
    EXPECT_TRUE(status.ok());
    return status ? Json::parse(status->dump())["lastSync"] : Json();
  }
  std::string hash_;
  std::size_t acks_ = 0;
};

// An answer that breaks off or stalls is a failed read, wherever it stops: the pass ends
// offline and retryable, nothing of the page is applied or acknowledged, the time of the pass
// is not stamped. The page then arrives whole on the next pass.
TEST_F(SyncInbox, AnAnswerThatBreaksOffOrStallsFailsThePass) {
  server_.add_inbox_item("device-2", note_item(hash_, "c1", "n1", "eins"));
  const std::string page = Json{{"items", server_.inbox("device-2")}}.dump();
  struct Row {
    const char* what;
    ScriptedResponse answer;
  };
  const std::vector<Row> rows = {
      {"cut inside the item", ScriptedResponse::json(200, "")
                                  .chunk(page.substr(0, 40))
                                  .close_early()
                                  .chunk(page.substr(40))},
      {"cut before the last brace", ScriptedResponse::json(200, "")
                                        .chunk(page.substr(0, page.size() - 1))
                                        .close_early()
                                        .chunk("}")},
      {"stalls",
       ScriptedResponse::json(200, "").chunk(page.substr(0, 40)).stall().chunk(page.substr(40))},
      {"stalls before the body", ScriptedResponse::json(200, "").stall().chunk(page)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    server_.answer_once("GET", "/v1/sync/inbox", row.answer);
    auto r = pass_b(kStallingInbox);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(app_error_kind(r.error()), "offline");
    EXPECT_TRUE(app_error_retryable(r.error()));
    EXPECT_TRUE(nothing_acknowledged());
    EXPECT_EQ(b_.one("SELECT count(*) FROM notes"), "0");
    EXPECT_EQ(last_sync(), Json(nullptr));
  }
  ASSERT_TRUE(pass_b().ok());
  EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = 'n1'"), "eins");
  EXPECT_NE(last_sync(), Json(nullptr));
}

// The read is bounded by progress: a page coming slowly but steadily arrives, however long
// it takes in all. Its pieces come forty times as often as the stall limit, so a loaded
// machine cannot make one late enough to look like a stall.
TEST_F(SyncInbox, AnHonestPageServedSlowlyArrives) {
  server_.add_inbox_item("device-2", note_item(hash_, "c1", "n1", std::string(3000, 'a')));
  const std::string page = Json{{"items", server_.inbox("device-2")}}.dump();
  constexpr int kPieces = 48;  // 1.2 stall limits in all
  const std::size_t piece = page.size() / kPieces + 1;
  auto slow = ScriptedResponse::json(200, "");
  for (std::size_t at = 0; at < page.size(); at += piece) {
    slow.chunk(page.substr(at, piece), kStallLimit / 40);
  }
  server_.answer_once("GET", "/v1/sync/inbox", slow);
  auto r = pass_b(kStallingInbox);
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(r->received, 1u);
  EXPECT_TRUE(server_.inbox("device-2").empty());
}

// A bad value costs only its own change: a lone surrogate or a byte that is no UTF-8 is read
// as U+FFFD and a raw control character as itself, and the change applies; a number beyond a
// double's range, or a bad byte in the record's id, skips its change. The other changes of its
// batch apply. An item whose structure is broken, or that is no object, is given up whole.
// Whatever is skipped is a failure the user sees, in a warning that names its item; the item
// after it applies either way.
TEST_F(SyncInbox, ABadValueCostsOnlyItsOwnChange) {
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  // A note change with `raw` as the text of one of its values.
  auto change = [&](const std::string& id, const char* key, const std::string& raw) {
    Json c = note_change(hash_, id, "x");
    c[key] = "@";
    std::string text = c.dump();
    return text.replace(text.find("\"@\""), 3, raw);
  };
  // A batch: a good change, the bad one, a good change.
  auto batch = [&](const std::string& id, const std::string& bad) {
    return R"({"id":")" + id + R"(","kind":"changes","body":{"changes":[)" +
           note_change(hash_, id + "-before", "gut").dump() + "," + bad + "," +
           note_change(hash_, id + "-after", "gut").dump() + "]}}";
  };
  const std::string skipped =
      "unsupported: A change from your other device could not be read "
      "and was skipped.";
  struct Row {
    const char* what;
    std::string item;
    Json acked;
    bool batch_applies;
    const char* value_stored;  // the bad change's body, "<none>" when it did not apply
    const char* failure;       // nullptr: none
  };
  const std::vector<Row> rows = {
      {"a number beyond a double", batch("b1", change("b1", "page", "1e400")), "b1", true, "<none>",
       skipped.c_str()},
      {"a negative one in a list", batch("b2", change("b2", "quote", "[-1e999]")), "b2", true,
       "<none>", skipped.c_str()},
      {"a lone surrogate escape", batch("b3", change("b3", "body", R"("a\ud800b")")), "b3", true,
       "a\xef\xbf\xbd"
       "b",
       nullptr},
      {"a byte that is no UTF-8",
       batch("b4", change("b4", "body",
                          "\"a\xff"
                          "b\"")),
       "b4", true,
       "a\xef\xbf\xbd"
       "b",
       nullptr},
      {"nested past the limit", batch("b5", change("b5", "body", deep)), "b5", false, "<none>",
       skipped.c_str()},
      {"broken, with a long id",
       R"({"id":")" + std::string(InboxScanner::kMaxMemberText + 1, 'i') + R"(","body":)" + deep +
           "}",
       std::string(InboxScanner::kMaxMemberText + 1, 'i'), false, "<none>", skipped.c_str()},
      // Read as the characters they are: nothing is lost.
      {"raw control characters in a text",
       batch("b6", change("b6", "body",
                          "\"a\tb\x01"
                          "c\n\"")),
       "b6", true,
       "a\tb\x01"
       "c\n",
       nullptr},
      {"a raw control character in the record's id", batch("b7", change("b7", "id", "\"b7\t\"")),
       "b7", true, "<none>", skipped.c_str()},
      {"an item that is no object", "[42,{\"id\":\"x\"}]", nullptr, false, "<none>",
       skipped.c_str()},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string good = "good-" + std::to_string(++n);
    const std::string answer =
        R"({"items":[)" + row.item + "," + note_item(hash_, good, good, "gut").dump() + "]}";
    server_.answer_once("GET", "/v1/sync/inbox", ScriptedResponse::json(200, answer));
    const std::size_t lines = log_.lines().size();
    auto r = pass_b();
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = ?1", {good}), "gut");
    const bool bad_applies = std::string_view(row.value_stored) != "<none>";
    EXPECT_EQ(r->received, 1u + (row.batch_applies ? 2 : 0) + (bad_applies ? 1 : 0));
    if (row.failure && row.acked.is_string()) {
      // The warning of what was skipped or given up names its item (a long id by its start).
      const std::string item = "\"" + row.acked.get<std::string>().substr(0, 100);
      const auto all = log_.lines();
      EXPECT_TRUE(std::any_of(all.begin() + static_cast<std::ptrdiff_t>(lines), all.end(),
                              [&](const std::string& line) {
                                return line.find(item) != std::string::npos &&
                                       (line.find("skipped a change") != std::string::npos ||
                                        line.find("given up") != std::string::npos);
                              }));
    }
    if (row.acked.is_string()) {
      const std::string id = row.acked.get<std::string>();
      EXPECT_EQ(b_.one("SELECT count(*) FROM notes WHERE id IN (?1, ?2)",
                       {id + "-before", id + "-after"}),
                row.batch_applies ? "2" : "0");
      EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = ?1", {id}), row.value_stored);
    }
    if (row.failure) {
      ASSERT_TRUE(r->failure);
      EXPECT_EQ(error_text(*r->failure), row.failure);
    } else {
      EXPECT_FALSE(r->failure);
    }
    const auto acked = server_.acked("device-2");
    ASSERT_GE(acked.size(), 2u);
    EXPECT_EQ(Json(std::vector<Json>(acked.end() - 2, acked.end())), Json({row.acked, good}));
  }
  EXPECT_TRUE(log_.contains("skipped a change that does not fit"));
  EXPECT_TRUE(log_.contains("inbox item given up"));
  EXPECT_TRUE(log_.contains("b5"));
}

// A body that is no JSON value fails the pass and acknowledges nothing; a readable answer
// without items has none.
TEST_F(SyncInbox, AnAnswerThatIsNoJsonAcknowledgesNothing) {
  server_.add_inbox_item("device-2", note_item(hash_, "c1", "n1", "eins"));
  const std::string item = server_.inbox("device-2").front().dump();
  for (const std::string& body :
       {std::string("<html>busy</html>"), R"({"items":[)" + item, R"({"items":[)" + item + "]]}",
        std::string(100'000, ' ') + "x", std::string("\xef\xbb\xbf")}) {
    SCOPED_TRACE(body.substr(0, 40));
    server_.answer_once("GET", "/v1/sync/inbox", ScriptedResponse::json(200, body));
    auto r = pass_b();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()),
              "provider: The changes waiting from your other devices came in an answer the app "
              "could not read.");
    EXPECT_TRUE(nothing_acknowledged());
    EXPECT_EQ(b_.one("SELECT count(*) FROM notes"), "0");
  }
  for (const char* body : {"{}", R"({"items":{"id":"c1"}})", "[]", "null"}) {
    SCOPED_TRACE(body);
    server_.answer_once("GET", "/v1/sync/inbox", ScriptedResponse::json(200, body));
    auto r = pass_b();
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(r->received, 0u);
  }
  EXPECT_TRUE(nothing_acknowledged());
}

// An answer with no body at all is an empty inbox, as a 204 says it: the pass ends well and
// stamps its time. Only one whose transfer said more was coming stays offline.
TEST_F(SyncInbox, AnEmptyAnswerIsAnEmptyInbox) {
  const struct {
    const char* what;
    ScriptedResponse answer;
  } rows[] = {
      {"204", ScriptedResponse::text(204, "", "application/json")},
      {"200 with no body", ScriptedResponse::json(200, "")},
      {"200 with white space", ScriptedResponse::json(200, " \r\n ")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    b_.exec("UPDATE sync_state SET last_sync = NULL");
    server_.answer_once("GET", "/v1/sync/inbox", row.answer);
    auto r = pass_b();
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(r->received, 0u);
    EXPECT_FALSE(r->failure);
    EXPECT_NE(last_sync(), Json(nullptr));
  }
  EXPECT_TRUE(nothing_acknowledged());
  server_.answer_once("GET", "/v1/sync/inbox",
                      ScriptedResponse::json(200, "").close_early().chunk(R"({"items":[]})"));
  auto cut = pass_b();
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(app_error_kind(cut.error()), "offline");
}

// Two records whose names or identities differ only in bytes a reader must repair would be
// read as one: both are skipped, the user is told, and nothing of theirs lands on another
// row. The other changes of the item apply.
TEST_F(SyncInbox, ARecordWhoseNameOrIdentityNeededRepairIsSkipped) {
  const std::string doc_b = b_.one("SELECT id FROM documents");
  b_.exec("INSERT INTO notes VALUES ('d\xef\xbf\xbd', ?1, 1, 'kept', NULL, 't', 't')", {doc_b});
  auto note = [&](const std::string& id_text, const std::string& body) {
    return R"({"t":"notes","op":"upsert","doc":")" + hash_ + R"(","id":)" + id_text +
           R"(,"page":1,"body":")" + body + R"(","createdAt":"t","updatedAt":"t"})";
  };
  // A context creates its word when the word is new here.
  auto context = [&](const std::string& surface_text, const std::string& sentence_text) {
    return R"({"t":"vocabulary_context","op":"upsert","doc":")" + hash_ +
           R"(","page":1,"sentence":)" + sentence_text +
           R"(,"createdAt":"t","word":{"language":"de","surfaceForm":)" + surface_text +
           R"(,"lemma":null,"translation":null,"notes":null,"familiarity":"new",)"
           R"("createdAt":"t","updatedAt":"t"}})";
  };
  const struct {
    const char* what;
    std::vector<std::string> changes;
    const char* check;  // a query that answers 0 when nothing of them landed
  } rows[] = {
      {"ids with two lone surrogates",
       {note(R"("n\ud800")", "eins"), note(R"("n\udbff")", "zwei")},
       "SELECT count(*) FROM notes WHERE id LIKE 'n%'"},
      {"ids with two bytes that are no UTF-8",
       {note("\"m\xff\"", "eins"), note("\"m\xfe\"", "zwei")},
       "SELECT count(*) FROM notes WHERE id LIKE 'm%'"},
      {"a delete naming another note once repaired",
       {R"({"t":"notes","op":"delete","key":{"id":"d\udc00"}})"},
       "SELECT count(*) - 1 FROM notes WHERE id LIKE 'd%'"},
      {"words whose surface forms differ in a bad byte",
       {context("\"Haus\xff\"", R"("Ein Haus.")"), context("\"Haus\xfe\"", R"("Ein Haus.")")},
       "SELECT count(*) FROM vocabulary"},
      {"contexts whose sentences differ in a lone surrogate and a bad byte",
       {context(R"("Haus")", R"("Ein Haus\ud800.")"), context(R"("Haus")", "\"Ein Haus\xff.\"")},
       "SELECT count(*) FROM vocabulary_context"},
      // A name the record could do without: only the rule keeps the note out.
      {"a member name that needed repair",
       {R"({"t":"notes","op":"upsert","doc":")" + hash_ +
        "\",\"id\":\"k\",\"page\":1,\"body\":\"x\",\"quo\xff"
        "te\":\"q\",\"createdAt\":\"t\",\"updatedAt\":\"t\"}"},
       "SELECT count(*) FROM notes WHERE id = 'k'"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string good = "good-" + std::to_string(++n);
    std::string changes;
    for (const auto& c : row.changes) changes += c + ",";
    changes += note_change(hash_, good, "gut").dump();
    server_.answer_once(
        "GET", "/v1/sync/inbox",
        ScriptedResponse::json(200, R"({"items":[{"id":"i","kind":"changes","body":{"changes":[)" +
                                        changes + "]}}]}"));
    auto r = pass_b();
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(r->received, 1u);
    EXPECT_EQ(b_.one(row.check), "0");
    EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = ?1", {good}), "gut");
    EXPECT_EQ(r->failure ? error_text(*r->failure) : "none",
              "unsupported: A change from your other device could not be read and was skipped.");
  }
  EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = 'd\xef\xbf\xbd'"), "kept");
}

// An item whose kind, or a member name of it or of its body, needed repair could be read as an
// item of another kind or one with no changes: it is given up whole, the user is told, and the
// item after it applies.
TEST_F(SyncInbox, AnItemWhoseKindOrNamesNeededRepairIsGivenUp) {
  // An item with one note change, its parts as raw JSON texts.
  auto item = [&](const std::string& id_name, const std::string& kind_name, const std::string& kind,
                  const std::string& body_name, const std::string& changes_name,
                  const std::string& note) {
    return "{" + id_name + R"(:"it",)" + kind_name + ":" + kind + "," + body_name + ":{" +
           changes_name + ":[" + note_change(hash_, note, "verloren").dump() + "]}}";
  };
  const std::string id = R"("id")", kind = R"("kind")", changes = R"("changes")",
                    body = R"("body")";
  const struct {
    const char* what;
    std::string item;
    const char* acked;  // the acknowledged id as JSON text
  } rows[] = {
      {"a kind with a byte that is no UTF-8",
       item(id, kind,
            "\"chang\xff"
            "es\"",
            body, changes, "k1"),
       R"("it")"},
      {"a kind with a raw control character", item(id, kind, "\"changes\t\"", body, changes, "k2"),
       R"("it")"},
      {"the kind's name with a lone surrogate",
       item(id, R"("kind\ud800")", R"("changes")", body, changes, "k3"), R"("it")"},
      {"the body's name with a byte that is no UTF-8",
       item(id, kind, R"("changes")",
            "\"bo\xfe"
            "dy\"",
            changes, "k4"),
       R"("it")"},
      {"the changes' name with a raw control character",
       item(id, kind, R"("changes")", body,
            "\"chan\x01"
            "ges\"",
            "k5"),
       R"("it")"},
      {"the id's name with a byte that is no UTF-8",
       item("\"i\xff"
            "d\"",
            kind, R"("changes")", body, changes, "k6"),
       "null"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string good = "good-" + std::to_string(++n);
    const std::size_t acks = server_.requests_to("/v1/sync/ack").size();
    const std::size_t lines = log_.lines().size();
    server_.answer_once(
        "GET", "/v1/sync/inbox",
        ScriptedResponse::json(200, R"({"items":[)" + row.item + "," +
                                        note_item(hash_, good, good, "gut").dump() + "]}"));
    auto r = pass_b();
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(r->received, 1u);
    EXPECT_EQ(b_.one("SELECT count(*) FROM notes WHERE body = 'verloren'"), "0");
    EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = ?1", {good}), "gut");
    EXPECT_EQ(r->failure ? error_text(*r->failure) : "none",
              "unsupported: A change from your other device could not be read and was skipped.");
    const auto all = log_.lines();
    EXPECT_TRUE(std::any_of(all.begin() + static_cast<std::ptrdiff_t>(lines), all.end(),
                            [](const std::string& line) {
                              return line.find("inbox item given up") != std::string::npos;
                            }));
    const auto sent = server_.requests_to("/v1/sync/ack");
    ASSERT_EQ(sent.size(), acks + 1);
    EXPECT_EQ(sent.back().body, std::string(R"({"ids":[)") + row.acked + R"(,")" + good + "\"]}");
  }
}

// An item's id goes back as the server wrote it, even one no reader here reads as it came
// (an escape, a lone surrogate, a raw control character, a byte that is no UTF-8), however long,
// and for an item given up too: the server can match it, and the items behind a full page of
// them arrive.
TEST_F(SyncInbox, AnItemIdIsAcknowledgedAsTheServerWroteIt) {
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  const char* odd[] = {R"(\u0041)", R"(\/)", R"(\ud800)", "\t", "\xff"};
  for (const std::size_t length : {std::size_t{0}, InboxScanner::kMaxMemberText + 1}) {
    SCOPED_TRACE(length);
    const std::string pad(length, 'i');
    for (int i = 0; i < 50; ++i) {
      const std::string id = "\"" + pad + odd[i % 5] + std::to_string(i) + "\"";
      // Every third item is given up: its body nests past what an item may.
      const std::string body = i % 3 == 0 ? deep : R"({"changes":[]})";
      server_.add_raw_inbox_item_acked_as(
          "device-2",
          R"({"id":)" + id + (i % 2 ? " " : "") + R"(,"kind":"changes","body":)" + body + "}", id);
    }
    const std::string after = "after-" + std::to_string(length);
    server_.add_raw_inbox_item_acked_as("device-2", note_item(hash_, after, after, "eins").dump(),
                                        "\"" + after + "\"");
    server_.set_inbox_read_limit(8);
    auto r = pass_b();
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(r->received, 1u);
    EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = ?1", {after}), "eins");
    EXPECT_TRUE(server_.inbox("device-2").empty());
  }
  EXPECT_FALSE(log_.contains("inbox items left on the server"));
}

// The log line of an item given up names it by the first bytes of its id as the server wrote
// them, escaped, and no more, however long the id and whatever it holds; the id still goes
// back whole.
TEST_F(SyncInbox, AGivenUpItemsLogLineShowsTheStartOfItsId) {
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  const std::string large =
      R"({"changes":[)" + note_change(hash_, "n", std::string(1'100'000, 'x')).dump() + "]}";
  std::string controls, replaced;
  for (std::size_t i = 1; i < kShownIdBytes; ++i) {
    controls += "\\u0001";
    replaced += "\xef\xbf\xbd";
  }
  const struct {
    const char* what;
    std::string id;  // as the server writes it
    std::string body;
    std::string shown;
  } rows[] = {
      {"raw control characters", "\"" + std::string(5000, '\x01') + "\"", deep,
       "\"" + controls + "\u2026"},
      {"bytes that are no UTF-8, in an item over the budget",
       "\"" + std::string(5000, '\xff') + "\"", large, "\"" + replaced + "\u2026"},
      {"nested deeper than an item may",
       std::string(40, '[') + "\"" + std::string(300, 'x') + "\"" + std::string(40, ']'), "{}",
       std::string(40, '[') + "\"" + std::string(kShownIdBytes - 41, 'x') + "\u2026"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t lines = log_.lines().size();
    server_.add_raw_inbox_item_acked_as(
        "device-2", R"({"id":)" + row.id + R"(,"kind":"changes","body":)" + row.body + "}", row.id);
    auto r = pass_b(budget_of(1ull << 20));
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_TRUE(r->failure);
    EXPECT_TRUE(server_.inbox("device-2").empty());
    const auto all = log_.lines();
    EXPECT_TRUE(std::any_of(all.begin() + static_cast<std::ptrdiff_t>(lines), all.end(),
                            [&](const std::string& line) {
                              return line.find("inbox item given up") != std::string::npos &&
                                     line.find(" id=" + row.shown + " kind=") != std::string::npos;
                            }));
  }
}

// A server whose items change on every read and that lets none go would keep a pass reading for
// ever: the bound on reads ends it, well, and says what was left.
TEST_F(SyncInbox, EveryPassEndsAgainstItemsThatChangeOnEveryRead) {
  for (int i = 0; i < 50; ++i) {
    server_.add_raw_inbox_item("device-2", R"({"kind":"changes","body":{"changes":[]},"n":)" +
                                               std::to_string(i) + R"(,"read":{read}})");
  }
  server_.set_inbox_read_limit(40);
  InboxLimits limits;
  limits.max_reads = 6;
  const auto before = server_.requests_to("/v1/sync/inbox").size();
  auto r = pass_b(limits);
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(server_.requests_to("/v1/sync/inbox").size() - before, 6u);
  EXPECT_TRUE(log_.contains("as often as one pass may"));
  // What the last read held is still there.
  EXPECT_TRUE(log_.contains("items=50"));
  EXPECT_NE(last_sync(), Json(nullptr));
}

// Pushing a batch and acknowledging items use nothing of the answer but its success: a 2xx
// whose body broke off has done what was asked.
TEST_F(SyncInbox, PushAndAcknowledgementTakeASuccessWhoseBodyBrokeOff) {
  const std::string doc_b = b_.one("SELECT id FROM documents");
  b_.exec("INSERT INTO notes VALUES ('von-b', ?1, 1, 'B', NULL, 't', 't')", {doc_b});
  server_.add_inbox_item("device-2", note_item(hash_, "c1", "n1", "eins"));
  for (const char* path : {"/v1/sync/changes", "/v1/sync/ack"}) {
    server_.answer_once(
        "POST", path,
        ScriptedResponse::json(200, "").chunk(R"({"ok":)").close_early().chunk("true}"));
  }
  auto r = pass_b();
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(r->sent, 1u);
  EXPECT_EQ(r->received, 1u);
  EXPECT_EQ(b_.one("SELECT count(*) FROM sync_outbox"), "0");
}

// An item larger than the budget is given up with a failure the user sees; the item after it
// applies. Items that together pass the budget arrive over several reads.
TEST_F(SyncInbox, TheBudgetBoundsEachItemAndEachRead) {
  const InboxLimits small = budget_of(1ull << 20);
  server_.add_inbox_item("device-2", note_item(hash_, "big", "big", std::string(1'100'000, 'x')));
  server_.add_inbox_item("device-2", note_item(hash_, "c1", "n1", "eins"));
  auto r = pass_b(small);
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(r->received, 1u);
  ASSERT_TRUE(r->failure);
  EXPECT_EQ(error_text(*r->failure),
            "unsupported: A change from your other device was larger than 1 MB, more than the app "
            "accepts, and was skipped.");
  EXPECT_TRUE(log_.contains("inbox item given up"));
  EXPECT_EQ(b_.rows("SELECT id FROM notes"), std::vector<std::string>{"n1"});
  EXPECT_TRUE(server_.inbox("device-2").empty());

  // Just under the budget, but the tree it makes is over it: the same rule, the same message.
  const std::size_t frame = note_item(hash_, "edge", "edge", "").dump().size();
  server_.add_inbox_item(
      "device-2", note_item(hash_, "edge", "edge", std::string((1u << 20) - 300 - frame, 'y')));
  r = pass_b(small);
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  ASSERT_TRUE(r->failure);
  EXPECT_EQ(error_text(*r->failure),
            "unsupported: A change from your other device was larger than 1 MB, more than the app "
            "accepts, and was skipped.");
  EXPECT_EQ(b_.one("SELECT count(*) FROM notes WHERE id = 'edge'"), "0");
  EXPECT_TRUE(server_.inbox("device-2").empty());

  for (int i = 0; i < 5; ++i) {
    const std::string id = "part-" + std::to_string(i);
    server_.add_inbox_item(
        "device-2", note_item(hash_, id, id, std::string(400'000, static_cast<char>('a' + i))));
  }
  const auto before = server_.requests_to("/v1/sync/inbox").size();
  r = pass_b(small);
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(r->received, 5u);
  EXPECT_FALSE(r->failure);
  EXPECT_EQ(server_.requests_to("/v1/sync/inbox").size() - before, 3u);  // 2, 2 and 1 items
  EXPECT_EQ(b_.one("SELECT count(*) FROM notes WHERE length(body) = 400000"), "5");
  EXPECT_TRUE(server_.inbox("device-2").empty());
}

// The inbox read renews an access token the server no longer knows, once.
TEST_F(SyncInbox, TheReadRenewsAForgottenToken) {
  server_.add_inbox_item("device-2", note_item(hash_, "c1", "n1", "eins"));
  server_.forget_access_tokens();
  auto r = pass_b();
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(r->received, 1u);
}

// Every pass ends, whatever the inbox holds: items whose acknowledgement removes nothing
// (no id, an id the server does not take back, items that are no object) fill every page
// for good. A read that brings nothing new ends the pass with a warning; the next pass ends
// too. The server answers reads past a handful with 503, so a pass that would read for ever
// fails instead of hanging.
TEST_F(SyncInbox, EveryPassEndsThoughTheAcknowledgementRemovesNothing) {
  const std::string long_id(InboxScanner::kMaxMemberText + 10, 'i');
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  // `#` stands for the item's number, so each is an item of its own.
  const std::vector<std::string> stuck = {
      R"({"kind":"changes","body":{"changes":[]},"n":#})",
      R"({"id":"q#\ud800","kind":"changes"})",
      R"({"id":")" + long_id + R"(#","kind":"changes","body":)" + deep + "}",
      "#",
      R"("text #")",
      "null",
      "[#]",
  };
  for (std::size_t i = 0; i < 55; ++i) {
    std::string text = stuck[i % stuck.size()];
    if (auto at = text.find('#'); at != std::string::npos) text.replace(at, 1, std::to_string(i));
    server_.add_raw_inbox_item("device-2", text);
  }
  const auto before = server_.requests_to("/v1/sync/inbox").size();
  server_.add_inbox_item("device-2", note_item(hash_, "c1", "n1", "eins"));
  server_.set_inbox_read_limit(8);
  auto r = pass_b();
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(r->received, 1u);
  EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = 'n1'"), "eins");
  // The note and 49 stuck items; 50 stuck items, one of them new; the same 50 again.
  EXPECT_EQ(server_.requests_to("/v1/sync/inbox").size() - before, 3u);
  EXPECT_TRUE(log_.contains("inbox items left on the server"));
  EXPECT_TRUE(log_.contains("the item is no object"));
  EXPECT_NE(last_sync(), Json(nullptr));

  server_.set_inbox_read_limit(8);
  r = pass_b();
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(server_.requests_to("/v1/sync/inbox").size() - before, 5u);
}

// A read the budget stopped after its first item ends the pass too when that item stays.
TEST_F(SyncInbox, ABudgetStopWhoseItemStaysEndsThePass) {
  const std::string pad(700'000, 'x');
  server_.add_raw_inbox_item("device-2",
                             R"({"kind":"changes","body":{"changes":[]},"pad":")" + pad + "\"}");
  server_.add_raw_inbox_item("device-2", note_item(hash_, "c1", "n1", pad).dump(), "c1");
  server_.set_inbox_read_limit(8);
  const auto before = server_.requests_to("/v1/sync/inbox").size();
  auto r = pass_b(budget_of(1ull << 20));
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_EQ(server_.requests_to("/v1/sync/inbox").size() - before, 2u);
  EXPECT_TRUE(log_.contains("inbox items left on the server"));
}

TEST_F(SyncPass, DamagedDownloadIsFetchedAgainAtOnce) {
  synced_book_on_a("Buch");
  auto items = server_.inbox("device-2");
  ASSERT_EQ(items.size(), 1u);
  const std::string path =
      "/v1/sync/pdf/" + base::url::encode_keeping_unreserved(items[0]["id"].get<std::string>());
  server_.answer_once("GET", path,
                      zorvane::test_support::ScriptedResponse::text(200, "%PDF-1.4 other bytes",
                                                                    "application/pdf"));
  EXPECT_EQ(pass(b_).books, std::vector<std::string>{"Buch"});
  EXPECT_EQ(server_.requests_to(path).size(), 2u);
  EXPECT_TRUE(server_.inbox("device-2").empty());
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(b_.root() / "library")) {
    files.push_back(e.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{a_.one("SELECT file_hash FROM documents") + ".pdf"});
}

TEST_F(SyncPass, RefusedBookDownloadsKeepTheirMessagesAndLeaveNoFile) {
  synced_book_on_a("Buch");
  const Json item = server_.inbox("device-2").at(0);
  const std::string path =
      "/v1/sync/pdf/" + base::url::encode_keeping_unreserved(item["id"].get<std::string>());
  using zorvane::test_support::ScriptedResponse;
  ScriptedResponse over = ScriptedResponse::text(200, "", "application/pdf");
  over.header("Content-Length", "209715201").close_early();
  const struct {
    ScriptedResponse answer;
    std::string error;
  } cases[] = {
      {ScriptedResponse::text(403, "no"),
       "unsupported: your other device doesn't allow downloading this book."},
      {ScriptedResponse::text(503, "busy"),
       "source: The download failed (503). Try again in a moment."},
      // The product server's own answer only: a redirect is not followed.
      {ScriptedResponse::redirect(302, server_.url() + path),
       "source: The download failed (302). Try again in a moment."},
      {ScriptedResponse::text(200, "<html>not a book</html>", "application/pdf"),
       "unsupported: That file isn't a PDF."},
      {over, "unsupported: This PDF is larger than 200 MB, the most the app downloads."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    server_.answer_once("GET", path, c.answer);
    auto r = receive_synced_book(b_.state(), item);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), c.error);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(b_.root() / "library", ec)) {
      ADD_FAILURE() << "left behind: " << e.path();
    }
  }
  EXPECT_EQ(b_.one("SELECT count(*) FROM documents"), "0");
}

TEST_F(SyncPass, StatusAndSwitchErrors) {
  auto status = sync_status(a_.state());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(
      status->dump(),
      R"({"devices":[{"current":true,"id":"device-1","name":"Linux"},{"current":false,"id":"device-2","name":"Linux"}],"lastSync":null,"syncedBooks":0})");

  // A moved file fails before any request.
  const std::string id = a_.add_book("Buch");
  const std::string path = a_.one("SELECT file_path FROM documents");
  std::filesystem::rename(path, path + ".moved");
  const auto before = server_.requests().size();
  auto moved = set_book_sync(a_.state(), id, true);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(error_text(moved.error()),
            "not_found: Not found: " + path + " (the file was moved or deleted)");
  EXPECT_EQ(server_.requests().size(), before);
  std::filesystem::rename(path + ".moved", path);

  // The only device of its account: refused, nothing uploaded, not marked.
  Device lone;
  lone.sign_in("other@example.org");
  const std::string lone_id = lone.add_book("Allein");
  auto refused = set_book_sync(lone.state(), lone_id, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(error_text(refused.error()),
            "unsupported: Sign in to Zorvane on your other computer first, then sync this book.");
  EXPECT_TRUE(server_.requests_to("/v1/sync/pdf").empty());
  EXPECT_EQ(lone.one("SELECT sync_enabled FROM documents"), "0");

  // An upload refused by the server leaves the book unsynced.
  server_.answer_once("POST", "/v1/sync/pdf",
                      FakeProductServer::error(500, "server_error", "Boom."));
  auto failed = set_book_sync(a_.state(), id, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(error_text(failed.error()), "provider: Boom.");
  EXPECT_EQ(a_.one("SELECT sync_enabled FROM documents"), "0");

  // On, then off: the flag only.
  ASSERT_TRUE(set_book_sync(a_.state(), id, true).ok());
  a_.exec("UPDATE documents SET removed = 1");
  status = sync_status(a_.state());
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE((*status)["lastSync"].is_string());
  EXPECT_EQ((*status)["syncedBooks"], 0);
  const auto requests = server_.requests().size();
  auto off = set_book_sync(a_.state(), id, false);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->document.sync_enabled);
  EXPECT_FALSE(off->report);
  EXPECT_EQ(server_.requests().size(), requests);
  EXPECT_FALSE(set_book_sync(a_.state(), "nope", false).ok());
}

TEST_F(SyncPass, SyncNowAnswersTheReportAndTellsTheFrontEnd) {
  synced_book_on_a();
  auto out = b_.shell().invoke_wait("sync_now");
  ASSERT_EQ(out.kind, Outcome::Kind::Ok) << out.value.dump();
  EXPECT_EQ(out.value.dump(), R"({"sent":0,"received":0,"books":["Buch"],"positions":[]})");
  std::lock_guard lock(b_.sink().mutex);
  ASSERT_EQ(b_.sink().events.size(), 1u);
  EXPECT_EQ(b_.sink().events[0].first, "sync-applied");
  EXPECT_EQ(b_.sink().events[0].second, out.value.dump());
}

// A book announcement queues this device's records of the book again, and the pass pushes them
// after its pull. That push failing hides nothing the pull applied and acknowledged: the pass
// reports and tells it, and the records go with the next pass.
TEST_F(SyncPass, AFailedPushAfterThePullHidesNothingItApplied) {
  const std::string id_a = synced_book_on_a();
  pass(b_);
  const std::string id_b = b_.one("SELECT id FROM documents");
  b_.exec(
      "INSERT INTO notes VALUES ('von-b', ?1, 1, 'B', NULL, '2026-01-01T00:00:00.000Z', "
      "'2026-01-01T00:00:00.000Z')",
      {id_b});
  pass(b_);
  pass(a_);
  // A writes a note while the book's sync is off there, then switches it on again.
  ASSERT_TRUE(set_book_sync(a_.state(), id_a, false).ok());
  a_.exec(
      "INSERT INTO notes VALUES ('von-a', ?1, 2, 'A', NULL, '2026-01-02T00:00:00.000Z', "
      "'2026-01-02T00:00:00.000Z')",
      {id_a});
  ASSERT_TRUE(set_book_sync(a_.state(), id_a, true).ok());
  ASSERT_EQ(b_.one("SELECT count(*) FROM sync_outbox"), "0");

  const auto posts = server_.requests_to("/v1/sync/changes").size();
  server_.answer_once("POST", "/v1/sync/changes", ScriptedResponse::text(503, "busy"));
  auto out = b_.shell().invoke_wait("sync_now");
  ASSERT_EQ(out.kind, Outcome::Kind::Ok) << out.value.dump();
  EXPECT_EQ(server_.requests_to("/v1/sync/changes").size(), posts + 1);  // the failed one
  EXPECT_GE(out.value.value("received", 0), 1);
  EXPECT_EQ(b_.one("SELECT body FROM notes WHERE id = 'von-a'"), "A");
  {
    std::lock_guard lock(b_.sink().mutex);
    ASSERT_EQ(b_.sink().events.size(), 1u);
    EXPECT_EQ(b_.sink().events[0].first, "sync-applied");
    EXPECT_EQ(b_.sink().events[0].second, out.value.dump());
  }
  EXPECT_NE(b_.one("SELECT last_sync FROM sync_state"), "∅");
  EXPECT_TRUE(server_.inbox("device-2").empty());
  EXPECT_TRUE(log_.contains("re-queued records left for the next pass"));
  EXPECT_EQ(b_.rows("SELECT tbl, key FROM sync_outbox"), std::vector<std::string>{"notes|von-b"});

  // The next pass sends them.
  const SyncReport next = pass(b_);
  EXPECT_EQ(next.sent, 1u);
  EXPECT_EQ(Json::parse(server_.requests_to("/v1/sync/changes").back().body)["changes"][0]["id"],
            "von-b");
  EXPECT_EQ(b_.one("SELECT count(*) FROM sync_outbox"), "0");
}

// SQLite stores values that the app's own records cannot hold (a note whose id is not text, a
// page outside what the lists read back). Such a change is skipped like one that breaks a column
// rule, the rest of its item applies, and every list of the book still answers.
TEST_F(SyncPass, AChangeTheAppCannotReadBackIsSkippedAndTheListsStillAnswer) {
  synced_book_on_a();
  pass(b_);
  const std::string hash = b_.one("SELECT file_hash FROM documents");
  const std::string book = b_.one("SELECT id FROM documents");
  const std::string at = "2027-01-01T00:00:00.000Z";
  const Json note = {{"t", "notes"},     {"op", "upsert"},  {"doc", hash},
                     {"id", "n"},        {"page", 1},       {"body", "Notiz"},
                     {"quote", nullptr}, {"createdAt", at}, {"updatedAt", at}};
  const Json sentence = {{"t", "saved_sentences"}, {"doc", hash},     {"page", 1},
                         {"text", "Satz."},        {"textHash", "h"}, {"translation", nullptr},
                         {"origin", "manual"},     {"createdAt", at}, {"updatedAt", at}};
  const Json context = {{"t", "vocabulary_context"},
                        {"doc", hash},
                        {"word",
                         {{"language", "de"},
                          {"surfaceForm", "Haus"},
                          {"familiarity", "new"},
                          {"createdAt", at},
                          {"updatedAt", at}}},
                        {"page", 1},
                        {"sentence", "Das Haus."},
                        {"createdAt", at}};
  const Json position = {{"t", "reading_progress"}, {"doc", hash},    {"pageNumber", 3},
                         {"scrollFraction", 0.5},   {"zoom", 1.0},    {"viewMode", "single"},
                         {"rotation", 90},          {"updatedAt", at}};
  const Json translation = {{"t", "translations"},
                            {"cacheKey", "k"},
                            {"doc", hash},
                            {"page", 2},
                            {"kind", "page_image"},
                            {"sourceHash", "s"},
                            {"sourceText", "Text"},
                            {"translatedText", "T"},
                            {"sourceLanguage", "de"},
                            {"targetLanguage", "en"},
                            {"style", "plain"},
                            {"provider", "p"},
                            {"model", "m"},
                            {"createdAt", at}};
  auto with = [](Json c, const char* key, Json value) {
    c[key] = std::move(value);
    return c;
  };
  const struct {
    const char* name;
    Json change;
  } rows[] = {
      {"a note on page -5", with(note, "page", -5)},
      {"a note on page 4,294,967,296", with(note, "page", 4'294'967'296ll)},
      {"a note on a page past 64 bits", with(note, "page", Json::parse("18446744073709551615"))},
      {"a note whose id is null", with(note, "id", nullptr)},
      {"a note whose id is a number", with(note, "id", 7)},
      {"a saved sentence on page -1", with(sentence, "page", -1)},
      {"a word context on page -1", with(context, "page", -1)},
      {"a position on page -1", with(position, "pageNumber", -1)},
      {"a rotation past 32 bits", with(position, "rotation", 1ll << 40)},
      {"a page translation on page -1", with(translation, "page", -1)},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string good = fmt::format("gut-{}", n++);
    server_.add_inbox_item(
        "device-2",
        {{"id", good},
         {"kind", "changes"},
         {"body",
          {{"changes", {row.change, with(with(note, "id", good), "page", 4'294'967'295ll)}}}}});
    auto r = run_sync_pass(b_.state());
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(r->received, 1u);
    ASSERT_TRUE(r->failure);
    EXPECT_EQ(error_text(*r->failure),
              "unsupported: A change from your other device could not be read and was skipped.");
    EXPECT_EQ(b_.one("SELECT count(*) FROM notes WHERE id = ?1", {good}), "1");
    const std::string of_book = R"({"documentId":")" + book + "\"}";
    for (const auto& [command, args] : {std::pair<std::string, std::string>{"list_notes", of_book},
                                        {"list_saved", of_book},
                                        {"list_vocabulary", "{}"},
                                        {"list_documents", "{}"}}) {
      auto out = b_.shell().invoke_wait(command, args);
      EXPECT_EQ(out.kind, Outcome::Kind::Ok) << command << ": " << out.value.dump();
    }
  }
  EXPECT_TRUE(log_.contains("skipped a change that does not fit"));
  EXPECT_EQ(b_.one("SELECT count(*) FROM notes WHERE id IS NULL OR typeof(id) != 'text' OR page "
                   "NOT BETWEEN 0 AND 4294967295"),
            "0");
  EXPECT_EQ(b_.one("SELECT count(*) FROM saved_sentences"), "0");
  EXPECT_EQ(b_.one("SELECT count(*) FROM vocabulary_context"), "0");
  EXPECT_EQ(b_.one("SELECT count(*) FROM vocabulary"), "0");
  EXPECT_EQ(b_.one("SELECT count(*) FROM reading_progress"), "0");
  EXPECT_EQ(b_.one("SELECT count(*) FROM translations"), "0");
  expect_sound(b_);
}

}  // namespace
}  // namespace zorvane::sync

namespace zorvane::sync {
namespace {

// 10,000 note changes for the book with this hash, as one inbox item.
Json many_notes(const std::string& hash) {
  Json changes = Json::array();
  for (int i = 0; i < 10'000; ++i) {
    changes.push_back({{"t", "notes"},
                       {"op", "upsert"},
                       {"doc", hash},
                       {"id", fmt::format("n{}", i)},
                       {"page", i % 300},
                       {"body", fmt::format("Notiz {}", i)},
                       {"quote", nullptr},
                       {"createdAt", "2026-01-01T00:00:00.000Z"},
                       {"updatedAt", "2026-01-01T00:00:00.000Z"}});
  }
  return {{"id", "big"}, {"kind", "changes"}, {"body", {{"changes", changes}}}};
}

TEST_F(SyncPass, KilledWhileApplyingLeavesASoundDatabase) {
  const std::string id = b_.add_book("Buch");
  b_.exec("UPDATE documents SET sync_enabled = 1");
  const std::string hash = b_.one("SELECT file_hash FROM documents");
  server_.add_inbox_item("device-2", many_notes(hash));
  const auto db_path = b_.root() / "reader.db";

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Its own connection and state, as a second run of the app on the same folder.
    auto conn = database::open_database(db_path);
    if (!conn) ::_exit(2);
    AppState state(b_.root() / "library",
                   std::make_shared<const base::http::Client>(std::string(base::kUserAgent)),
                   std::move(*conn), {}, b_.state().secrets);
    (void)run_sync_pass(state);
    ::_exit(0);
  }
  // Killed while it writes the item.
  test_support::kill_while_writing(child, db_path);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the pass ended before it was killed";

  {
    auto fresh = database::open_database(db_path);
    ASSERT_TRUE(fresh.ok());
    auto st = fresh->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(st.ok());
    auto result = st->query_one([](database::Statement& r) { return r.column_text(0); });
    ASSERT_TRUE(result.ok() && *result);
    EXPECT_EQ(**result, "ok");
  }
  // All of the item or none of it; the outbox is not fed by remote writes.
  const std::string count = b_.one("SELECT count(*) FROM notes");
  EXPECT_TRUE(count == "0" || count == "10000") << count;
  EXPECT_EQ(b_.one("SELECT applying FROM sync_state"), "0");

  const SyncReport next = pass(b_);
  EXPECT_EQ(b_.one("SELECT count(*) FROM notes"), "10000");
  EXPECT_EQ(b_.one("SELECT count(*) FROM sync_outbox"), "0");
  EXPECT_TRUE(server_.inbox("device-2").empty());
  (void)next;
  (void)id;
}

}  // namespace
}  // namespace zorvane::sync
