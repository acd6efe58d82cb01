// Two devices on the fake product server, one failure at one step of sync each: after
// the next successful pass both devices hold the same records, the databases are sound
// and nothing was acknowledged that was not applied.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>

#include "base/crypto.hpp"
#include "base/ids.hpp"
#include "base/url.hpp"
#include "native/sync/book_sync.hpp"
#include "native/sync/sync_pass.hpp"
#include "tests/support/sync_devices.hpp"
#include "tests/support/wait_until.hpp"

namespace zorvane::sync {
namespace {

using base::Json;
using test_support::ApiAt;
using test_support::Device;
using test_support::error_text;
using test_support::expect_sound;
using test_support::kill_while_writing;
using test_support::snapshot;
using zorvane::test_support::FakeProductServer;
using zorvane::test_support::ScriptedResponse;

// Stalls end within a test's patience.
const documents::DownloadLimits kShort{std::chrono::milliseconds(300),
                                       documents::kMaxDownloadBytes};

// Device A ("device-1") and B ("device-2"), signed in to one account, with a book "Alt"
// synced on both before anything fails.
struct World {
  FakeProductServer server;
  ApiAt api{server.url()};
  Device a;
  Device b;
  std::string alt;  // Alt's id on A

  World() {
    a.sign_in();
    b.sign_in();
    alt = a.add_book("Alt");
    EXPECT_TRUE(set_book_sync(a.state(), alt, true).ok());
    EXPECT_TRUE(run_sync_pass(b.state()).ok());
  }

  // A's notes, saved sentence, word with its context, position and folder for a book.
  void add_records(const std::string& book, const std::string& tag, const std::string& at) {
    write_records(a, book, tag, at);
  }

  // The same on either device (`book` is the device's own id of the book).
  static void write_records(Device& d, const std::string& book, const std::string& tag,
                            const std::string& at) {
    d.exec("INSERT INTO notes VALUES (?1, ?2, 3, ?3, NULL, ?4, ?4)",
           {"note-" + tag, book, "Notiz " + tag, at});
    d.exec("INSERT INTO saved_sentences VALUES (?1, ?2, 2, ?3, ?4, NULL, 'manual', ?5, ?5)",
           {base::uuid_v4(), book, "Satz " + tag, base::sha256_hex("Satz " + tag), at});
    const std::string word = base::uuid_v4();
    d.exec("INSERT INTO vocabulary VALUES (?1, 'de', ?2, NULL, NULL, NULL, 'new', ?3, ?3)",
           {word, "Wort-" + tag, at});
    d.exec(
        "INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, "
        "created_at) VALUES (?1, ?2, 2, ?3, ?4)",
        {word, book, "Satz " + tag, at});
    d.exec("UPDATE reading_progress SET page_number = 12, updated_at = ?2 WHERE document_id = ?1",
           {book, at});
    d.exec(
        "INSERT OR IGNORE INTO reading_progress (document_id, page_number, updated_at) "
        "VALUES (?1, 12, ?2)",
        {book, at});
    d.exec("INSERT OR IGNORE INTO folders VALUES (?1, ?2, ?3)",
           {base::uuid_v4(), "Mappe " + tag, at});
    d.exec(
        "UPDATE documents SET folder_id = (SELECT id FROM folders WHERE name = ?2), "
        "folder_updated_at = ?3 WHERE id = ?1",
        {book, "Mappe " + tag, at});
  }

  // The id of the newest book announcement waiting for B.
  std::string waiting_book() {
    std::string id;
    for (const Json& item : server.inbox("device-2")) {
      if (item.value("kind", "") == "pdf") id = item["id"];
    }
    EXPECT_FALSE(id.empty()) << "no book waits for B";
    return id;
  }

  // "ok", or the error record of sync_now as "kind: message".
  std::string sync_now_on_b() {
    auto out = b.shell().invoke_wait("sync_now");
    if (out.kind == Outcome::Kind::Ok) return "ok";
    return out.value.value("kind", "?") + ": " + out.value.value("message", "?");
  }
};

std::string pdf_path(const std::string& id) {
  return "/v1/sync/pdf/" + base::url::encode_keeping_unreserved(id);
}

std::string pass_failure(const AppResult<SyncReport>& r) {
  if (!r) return error_text(r.error());
  return r->failure ? error_text(*r->failure) : "ok";
}

// Notes of acknowledged items that B lacks although their book is synced here.
std::vector<std::string> acked_but_missing(World& w, const std::vector<Json>& inbox,
                                           const std::vector<Json>& acked) {
  std::vector<std::string> out;
  for (const Json& item : inbox) {
    if (item.value("kind", "") != "changes") continue;
    if (std::find(acked.begin(), acked.end(), item["id"]) == acked.end()) continue;
    for (const Json& c : item["body"]["changes"]) {
      if (c.value("t", "") != "notes" || c.value("op", "") == "delete") continue;
      const std::string doc = c.value("doc", "");
      if (w.b.one("SELECT count(*) FROM documents WHERE file_hash = ?1 AND sync_enabled = 1",
                  {doc}) == "0") {
        continue;
      }
      if (w.b.one("SELECT count(*) FROM notes WHERE id = ?1", {c.value("id", "")}) == "0") {
        out.push_back(c.value("id", ""));
      }
    }
  }
  return out;
}

enum class Fault {
  Download503,
  DownloadStalls,
  ConnectionDrops,
  BookGone,
  BytesNeverMatch,
  UploadReadFails,
  ApplyingUpdateFails,
  ApplyFailsMidItem,
  KilledWhileApplying,
};

TEST(SyncFaults, EachFailureLeavesBothDevicesWholeAfterTheNextPass) {
  const struct {
    Fault fault;
    const char* name;
    std::string failure;  // of the failing step; "killed" for the killed pass
    bool given_up;        // the book can never arrive: its item is acknowledged, the rest goes on
  } rows[] = {
      {Fault::Download503, "book download 503 once",
       "source: The download failed (503). Try again in a moment.", false},
      {Fault::DownloadStalls, "book download stalls",
       "source: The download from your other device stalled. Try again.", false},
      {Fault::ConnectionDrops, "connection dropped mid-book",
       "source: your other device didn't answer properly. Try again in a moment.", false},
      {Fault::BookGone, "book no longer on the server",
       "not_found: Not found: This book's PDF is no longer available.", true},
      {Fault::BytesNeverMatch, "book bytes never match their hash",
       "unsupported: A book from your other device kept arriving damaged, so it was skipped. "
       "Switch its sync off and on again on that device to send it again.",
       true},
      {Fault::UploadReadFails, "read error while uploading",
       "io: File error: Is a directory (os error 21)", false},
      {Fault::ApplyingUpdateFails, "the applying update fails",
       "database: Database error: applying refused", false},
      {Fault::ApplyFailsMidItem, "an apply fails mid-item",
       "database: Database error: note refused", false},
      {Fault::KilledWhileApplying, "kill -9 while applying", "killed", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    const std::string neu = w.a.add_book("Neu");
    w.add_records(neu, "neu", "2026-03-01T00:00:00.000Z");
    w.add_records(w.alt, "alt", "2026-03-01T00:00:01.000Z");
    const bool on_download = row.fault <= Fault::BytesNeverMatch;
    if (on_download) {
      // The book and its records wait for B, after Alt's new records: [pdf, changes].
      ASSERT_TRUE(set_book_sync(w.a.state(), neu, true).ok());
    } else if (row.fault != Fault::UploadReadFails) {
      ASSERT_TRUE(set_book_sync(w.a.state(), neu, true).ok());
      ASSERT_TRUE(run_sync_pass(w.b.state()).ok());
      if (row.fault == Fault::KilledWhileApplying) {
        // Items of 500 notes each.
        w.a.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
            "INSERT INTO notes SELECT 'viele-' || i, ?1, 1, 'b', NULL, "
            "'2026-03-02T00:00:00.000Z', '2026-03-02T00:00:00.000Z' FROM n",
            {neu});
      }
      // One item for B: a saved sentence, then a note.
      w.a.exec(
          "INSERT INTO saved_sentences VALUES ('s-zwei', ?1, 4, 'Satz zwei', 'h2', NULL, "
          "'manual', '2026-03-02T00:00:00.000Z', '2026-03-02T00:00:00.000Z')",
          {neu});
      w.a.exec(
          "INSERT INTO notes VALUES ('note-zwei', ?1, 4, 'Zwei', NULL, "
          "'2026-03-02T00:00:00.000Z', '2026-03-02T00:00:00.000Z')",
          {neu});
      ASSERT_TRUE(run_sync_pass(w.a.state()).ok());
    }
    const auto inbox_before = w.server.inbox("device-2");
    const auto acked_before = w.server.acked("device-2").size();

    // The failing step.
    std::string failure;
    switch (row.fault) {
      case Fault::Download503:
      case Fault::ConnectionDrops:
      case Fault::BookGone:
      case Fault::BytesNeverMatch: {
        const std::string id = w.waiting_book();
        if (row.fault == Fault::Download503) {
          w.server.answer_once("GET", pdf_path(id), ScriptedResponse::text(503, "busy"));
        } else if (row.fault == Fault::ConnectionDrops) {
          ScriptedResponse cut = ScriptedResponse::text(200, "%PDF-1.4\n", "application/pdf");
          cut.header("Content-Length", "4096").close_early();
          w.server.answer_once("GET", pdf_path(id), cut);
        } else if (row.fault == Fault::BookGone) {
          w.server.set_pdf(id, std::nullopt);
        } else {
          w.server.set_pdf(id, "%PDF-1.4 not the uploaded bytes");
        }
        failure = w.sync_now_on_b();
        break;
      }
      case Fault::DownloadStalls: {
        w.server.answer_once(
            "GET", pdf_path(w.waiting_book()),
            ScriptedResponse::text(200, "%PDF-1.4\n", "application/pdf").stall().chunk("%%EOF\n"));
        failure = pass_failure(run_sync_pass(w.b.state(), kShort));
        break;
      }
      case Fault::UploadReadFails: {
        // A path that opens but cannot be read as a file.
        const std::string file = w.a.one("SELECT file_path FROM documents WHERE id = ?1", {neu});
        w.a.exec("UPDATE documents SET file_path = ?2 WHERE id = ?1", {neu, w.a.root().string()});
        auto on = set_book_sync(w.a.state(), neu, true);
        failure = on ? "ok" : error_text(on.error());
        EXPECT_EQ(w.a.one("SELECT sync_enabled FROM documents WHERE id = ?1", {neu}), "0");
        EXPECT_EQ(w.server.pdfs().size(), 1u) << "a short book reached the server";
        w.a.exec("UPDATE documents SET file_path = ?2 WHERE id = ?1", {neu, file});
        break;
      }
      case Fault::ApplyingUpdateFails:
        w.b.exec(
            "CREATE TEMP TRIGGER refuse_applying BEFORE UPDATE OF applying ON main.sync_state "
            "WHEN NEW.applying = 1 BEGIN SELECT RAISE(ABORT, 'applying refused'); END");
        failure = pass_failure(run_sync_pass(w.b.state()));
        w.b.exec("DROP TRIGGER temp.refuse_applying");
        break;
      case Fault::ApplyFailsMidItem:
        w.b.exec(
            "CREATE TEMP TRIGGER refuse_note BEFORE INSERT ON main.notes "
            "BEGIN SELECT RAISE(ABORT, 'note refused'); END");
        failure = pass_failure(run_sync_pass(w.b.state()));
        EXPECT_EQ(w.b.one("SELECT count(*) FROM saved_sentences WHERE text = 'Satz zwei'"), "0")
            << "half an item stayed";
        w.b.exec("DROP TRIGGER temp.refuse_note");
        break;
      case Fault::KilledWhileApplying: {
        const auto db_path = w.b.root() / "reader.db";
        const pid_t child = test_support::pass_in_child(w.b);
        ASSERT_NE(child, -1);
        kill_while_writing(child, db_path);
        int status = 0;
        ::waitpid(child, &status, 0);
        failure = WIFSIGNALED(status) ? "killed" : "the pass ended before it was killed";
        // Whole items only.
        const int notes = std::stoi(w.b.one("SELECT count(*) FROM notes WHERE id LIKE 'viele-%'"));
        EXPECT_EQ(notes % 500, 0) << notes;
        break;
      }
    }
    EXPECT_EQ(failure, row.failure);
    expect_sound(w.a);
    expect_sound(w.b);

    const auto acked = w.server.acked("device-2");
    const std::vector<Json> newly(acked.begin() + static_cast<std::ptrdiff_t>(acked_before),
                                  acked.end());
    EXPECT_EQ(acked_but_missing(w, inbox_before, newly), std::vector<std::string>{});
    if (row.given_up) {
      // The book and the records after it were taken off the server; Alt's records arrived.
      for (const Json& item : w.server.inbox("device-2")) ADD_FAILURE() << "left: " << item.dump();
      EXPECT_EQ(newly.size(), 2u);
      EXPECT_EQ(w.b.one("SELECT body FROM notes WHERE id = 'note-alt'"), "Notiz alt");
      EXPECT_EQ(w.b.one("SELECT count(*) FROM documents"), "1");
      std::size_t files = 0;
      for (const auto& e : std::filesystem::directory_iterator(w.b.root() / "library")) {
        (void)e;
        ++files;
      }
      EXPECT_EQ(files, 1u) << "a refused download was left behind";
      std::lock_guard lock(w.b.sink().mutex);
      ASSERT_FALSE(w.b.sink().events.empty()) << "what arrived was not told";
      EXPECT_EQ(w.b.sink().events.back().first, "sync-applied");
    } else if (row.fault != Fault::KilledWhileApplying && row.fault != Fault::UploadReadFails) {
      // Nothing of the failing item or after it was acknowledged; all of it waits.
      EXPECT_EQ(newly, std::vector<Json>{});
      EXPECT_GE(w.server.inbox("device-2").size(), inbox_before.size());
      EXPECT_EQ(w.b.one("SELECT count(*) FROM notes WHERE id = 'note-alt'"),
                on_download ? "0" : "1");
    }

    // The fault passes (or the other device sends the book again), then a plain pass.
    if (row.given_up || row.fault == Fault::UploadReadFails) {
      auto again = set_book_sync(w.a.state(), neu, true);
      ASSERT_TRUE(again.ok()) << error_text(again.error());
    }
    auto next = run_sync_pass(w.b.state());
    ASSERT_TRUE(next.ok()) << error_text(next.error());
    EXPECT_FALSE(next->failure);
    ASSERT_TRUE(run_sync_pass(w.a.state()).ok());

    EXPECT_EQ(test_support::differences(snapshot(w.a), snapshot(w.b)), std::vector<std::string>{});
    EXPECT_EQ(w.b.one("SELECT count(*) FROM documents WHERE sync_enabled = 1"), "2");
    EXPECT_TRUE(w.server.inbox("device-2").empty());
    EXPECT_TRUE(w.server.inbox("device-1").empty());
    EXPECT_EQ(w.a.one("SELECT count(*) FROM sync_outbox"), "0");
    EXPECT_EQ(w.b.one("SELECT count(*) FROM sync_outbox"), "0");
    expect_sound(w.a);
    expect_sound(w.b);
  }
}

std::vector<std::string> library_files(Device& d) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(d.root() / "library", ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Files written by this process end at `bytes` (a full disk, as a write sees it) while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
};

// Every way a book from another device can fail to arrive, one row each. B's inbox holds the
// book ("Fern"), then another book ("Neu") and its note. A failure that may pass ends the pass
// at Fern, and all of it arrives once the fault has passed; a book that never can is given up,
// the pass says so, and Neu arrives with its note.
TEST(SyncFaults, EveryWayABookCanFailToArrive) {
  enum class Cause { Answer, Bytes, Disk, Database };
  ScriptedResponse stalled = ScriptedResponse::text(200, "%PDF-1.4\n", "application/pdf");
  stalled.stall().chunk("%%EOF\n");
  ScriptedResponse dropped = ScriptedResponse::text(200, "%PDF-1.4\n", "application/pdf");
  dropped.header("Content-Length", "4096").close_early();
  ScriptedResponse nothing;
  nothing.send_head = false;
  nothing.close_early();
  // 250 MB announced; nothing near that is sent.
  ScriptedResponse announced = ScriptedResponse::text(200, "%PDF-1.4\n", "application/pdf");
  announced.header("Content-Length", "262144000").close_early();
  // No length announced: the bytes themselves go past the limit (1 MB here).
  ScriptedResponse running;
  running.framing = zorvane::test_support::Framing::Chunked;
  running.chunk("%PDF-1.4\n").repeat(std::string(65'536, 'x'), 32);
  const documents::DownloadLimits one_mb{documents::kDownloadStallTimeout, 1'048'576};

  const struct {
    const char* name;
    Cause cause;
    ScriptedResponse answer;  // Cause::Answer: the answer to Fern's download, once
    std::string bytes;        // Cause::Bytes: what the server holds for Fern from now on
    documents::DownloadLimits limits;
    std::string failure;  // what B's pass answers
    bool given_up;
  } rows[] = {
      {"server busy (503)",
       Cause::Answer,
       ScriptedResponse::text(503, "busy"),
       "",
       {},
       "source: The download failed (503). Try again in a moment.",
       false},
      {"session refused (401)",
       Cause::Answer,
       ScriptedResponse::text(401, "no"),
       "",
       {},
       "unsupported: your other device doesn't allow downloading this book.",
       false},
      {"forbidden (403)",
       Cause::Answer,
       ScriptedResponse::text(403, "no"),
       "",
       {},
       "unsupported: your other device doesn't allow downloading this book.",
       false},
      {"stalled", Cause::Answer, stalled, "", kShort,
       "source: The download from your other device stalled. Try again.", false},
      {"connection dropped mid-book",
       Cause::Answer,
       dropped,
       "",
       {},
       "source: your other device didn't answer properly. Try again in a moment.",
       false},
      {"no answer at all",
       Cause::Answer,
       nothing,
       "",
       {},
       "source: your other device didn't answer properly. Try again in a moment.",
       false},
      {"disk full while it arrives",
       Cause::Disk,
       {},
       "",
       {},
       "io: File error: File too large (os error 27)",
       false},
      {"database refuses the book",
       Cause::Database,
       {},
       "",
       {},
       "database: Database error: book refused",
       false},
      {"gone (404)",
       Cause::Answer,
       FakeProductServer::error(404, "not_found"),
       "",
       {},
       "not_found: Not found: This book's PDF is no longer available.",
       true},
      {"gone (410)",
       Cause::Answer,
       ScriptedResponse::text(410, "gone"),
       "",
       {},
       "not_found: Not found: This book's PDF is no longer available.",
       true},
      {"bytes never match",
       Cause::Bytes,
       {},
       "%PDF-1.4 not the uploaded bytes",
       {},
       "unsupported: A book from your other device kept arriving damaged, so it was skipped. "
       "Switch its sync off and on again on that device to send it again.",
       true},
      {"not a PDF",
       Cause::Bytes,
       {},
       "<html>a page, not a book</html>",
       {},
       "unsupported: That file isn't a PDF.",
       true},
      {"250 MB announced",
       Cause::Answer,
       announced,
       "",
       {},
       "unsupported: This PDF is larger than 200 MB, the most the app downloads.",
       true},
      {"over the limit as it arrives", Cause::Answer, running, "", one_mb,
       "unsupported: This PDF is larger than 1 MB, the most the app downloads.", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    // Large enough that a write past 1 MB fails while it arrives.
    const std::string fern = w.a.add_book("Fern", row.cause == Cause::Disk ? 3u << 20 : 0);
    ASSERT_TRUE(set_book_sync(w.a.state(), fern, true).ok());
    const std::string fern_item = w.waiting_book();
    const std::string neu = w.a.add_book("Neu");
    ASSERT_TRUE(set_book_sync(w.a.state(), neu, true).ok());
    w.a.exec(
        "INSERT INTO notes VALUES ('note-neu', ?1, 1, 'Notiz neu', NULL, "
        "'2026-03-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z')",
        {neu});
    ASSERT_TRUE(run_sync_pass(w.a.state()).ok());
    const std::string fern_hash = w.a.one("SELECT file_hash FROM documents WHERE id = ?1", {fern});
    const std::string neu_hash = w.a.one("SELECT file_hash FROM documents WHERE id = ?1", {neu});

    std::string failure;
    {
      std::optional<FileSizeLimit> disk;
      switch (row.cause) {
        case Cause::Answer:
          w.server.answer_once("GET", pdf_path(fern_item), row.answer);
          break;
        case Cause::Bytes:
          w.server.set_pdf(fern_item, row.bytes);
          break;
        case Cause::Disk:
          disk.emplace(1u << 20);
          break;
        case Cause::Database:
          w.b.exec(
              "CREATE TEMP TRIGGER refuse_book BEFORE INSERT ON main.documents "
              "BEGIN SELECT RAISE(ABORT, 'book refused'); END");
          break;
      }
      failure = pass_failure(run_sync_pass(w.b.state(), row.limits));
    }
    EXPECT_EQ(failure, row.failure);
    if (row.cause == Cause::Database) w.b.exec("DROP TRIGGER temp.refuse_book");
    expect_sound(w.b);
    for (const auto& name : library_files(w.b)) {
      EXPECT_FALSE(name.ends_with(".part")) << "a partial download was left: " << name;
    }
    const std::string fern_here = "SELECT count(*) FROM documents WHERE file_hash = ?1";
    const std::string neu_note = "SELECT count(*) FROM notes WHERE id = 'note-neu'";

    if (row.given_up) {
      // Fern's item was taken off; what came after it arrived, and nothing waits.
      EXPECT_EQ(w.b.one(fern_here, {fern_hash}), "0");
      EXPECT_EQ(w.b.one(fern_here, {neu_hash}), "1");
      EXPECT_EQ(w.b.one(neu_note), "1");
      EXPECT_TRUE(w.server.inbox("device-2").empty());
      auto next = run_sync_pass(w.b.state());
      EXPECT_TRUE(next.ok() && !next->failure) << pass_failure(next);
      continue;
    }
    // Nothing from Fern on was applied or acknowledged: it all waits, Fern first.
    EXPECT_EQ(w.b.one(fern_here, {neu_hash}), "0");
    EXPECT_EQ(w.b.one(neu_note), "0");
    const auto inbox = w.server.inbox("device-2");
    EXPECT_TRUE(!inbox.empty() && inbox.front()["id"] == fern_item);
    // The fault has passed: everything arrives.
    auto next = run_sync_pass(w.b.state());
    EXPECT_TRUE(next.ok() && !next->failure) << pass_failure(next);
    EXPECT_EQ(w.b.one(fern_here, {fern_hash}), "1");
    EXPECT_EQ(w.b.one(fern_here, {neu_hash}), "1");
    EXPECT_EQ(w.b.one(neu_note), "1");
    EXPECT_TRUE(w.server.inbox("device-2").empty());
    auto stored = documents::hash_file(w.b.root() / "library" / (fern_hash + ".pdf"));
    EXPECT_TRUE(stored.ok() && *stored == fern_hash);
  }
}

// A book that no other device would take in is refused before anything is sent, marked or
// queued.
TEST(SyncFaults, SwitchingOnABookNoDeviceTakesInFailsBeforeTheUpload) {
  World w;
  const std::string too_large =
      "unsupported: This book is larger than 200 MB, the most your other devices download, so "
      "it can't be synced.";
  const std::string not_pdf = "unsupported: This file isn't a PDF, so it can't be synced.";
  const struct {
    const char* name;
    std::string head;
    std::uintmax_t size;  // the file is made this long (sparse: nothing is written)
    std::string failure;
  } rows[] = {
      {"a 250 MB scan", "%PDF-1.4\n", 250ull << 20, too_large},
      {"one byte past 200 MB", "%PDF-1.4\n", documents::kMaxDownloadBytes + 1, too_large},
      {"a page saved as .pdf", "<html>", 0, not_pdf},
      {"shorter than a PDF head", "%PDF", 0, not_pdf},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = w.a.add_book(row.name);
    const std::filesystem::path file =
        w.a.one("SELECT file_path FROM documents WHERE id = ?1", {id});
    std::ofstream(file, std::ios::binary | std::ios::trunc) << row.head;
    if (row.size > 0) std::filesystem::resize_file(file, row.size);
    w.a.exec(
        "INSERT INTO notes VALUES (?1, ?2, 1, 'Notiz', NULL, '2026-03-01T00:00:00.000Z', "
        "'2026-03-01T00:00:00.000Z')",
        {"note-" + id, id});
    const auto requests = w.server.requests().size();

    auto on = set_book_sync(w.a.state(), id, true);
    EXPECT_EQ(on.ok() ? "switched on" : error_text(on.error()), row.failure);
    EXPECT_EQ(w.server.requests().size(), requests) << "a request went out";
    EXPECT_EQ(w.a.one("SELECT sync_enabled FROM documents WHERE id = ?1", {id}), "0");
    EXPECT_EQ(w.a.one("SELECT count(*) FROM sync_outbox"), "0");
    std::filesystem::remove(file);
  }
  EXPECT_EQ(w.server.pdfs().size(), 1u);  // Alt's alone
}

// Sync of a book switched off on one device and on again: the records written meanwhile on
// the other device (which the first took nothing of) reach it, whichever device switched, and
// whichever syncs first. Then both fall quiet.
TEST(SyncFaults, SwitchingABooksSyncOffAndOnAgainConverges) {
  const struct {
    const char* name;
    bool b_switches;  // else A switches Alt off and on again, and B writes
    bool a_first;     // which device syncs first after the switch
  } rows[] = {
      {"B off, A writes, B on; A syncs first", true, true},
      {"B off, A writes, B on; B syncs first", true, false},
      {"A off, B writes, A on; A syncs first", false, true},
      {"A off, B writes, A on; B syncs first", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    const std::string hash = w.a.one("SELECT file_hash FROM documents WHERE id = ?1", {w.alt});
    const std::string alt_b = w.b.one("SELECT id FROM documents WHERE file_hash = ?1", {hash});
    Device& switcher = row.b_switches ? w.b : w.a;
    Device& writer = row.b_switches ? w.a : w.b;
    const std::string& switcher_alt = row.b_switches ? alt_b : w.alt;
    const std::string& writer_alt = row.b_switches ? w.alt : alt_b;

    ASSERT_TRUE(set_book_sync(switcher.state(), switcher_alt, false).ok());
    // Three notes, a saved sentence, a word with its context, a position and a folder.
    World::write_records(writer, writer_alt, "eins", "2026-04-01T00:00:00.000Z");
    for (const char* n : {"zwei", "drei"}) {
      writer.exec(
          "INSERT INTO notes VALUES (?1, ?2, 5, ?3, NULL, '2026-04-01T00:00:00.000Z', "
          "'2026-04-01T00:00:00.000Z')",
          {std::string("note-") + n, writer_alt, std::string("Notiz ") + n});
    }
    ASSERT_TRUE(run_sync_pass(writer.state()).ok());
    // Taken by nothing here, and acknowledged.
    ASSERT_TRUE(run_sync_pass(switcher.state()).ok());
    EXPECT_EQ(switcher.one("SELECT count(*) FROM notes"), "0");

    auto on = set_book_sync(switcher.state(), switcher_alt, true);
    ASSERT_TRUE(on.ok()) << error_text(on.error());
    Device& first = row.a_first ? w.a : w.b;
    Device& second = row.a_first ? w.b : w.a;
    for (int i = 0; i < 2; ++i) {
      for (Device* d : {&first, &second}) {
        auto r = run_sync_pass(d->state());
        ASSERT_TRUE(r.ok()) << error_text(r.error());
      }
    }
    EXPECT_EQ(switcher.one("SELECT count(*) FROM notes"), "3");
    EXPECT_EQ(test_support::differences(snapshot(w.a), snapshot(w.b)), std::vector<std::string>{});

    // Quiet: a further pass sends nothing either way, and nothing waits anywhere.
    for (Device* d : {&first, &second}) {
      auto r = run_sync_pass(d->state());
      ASSERT_TRUE(r.ok()) << error_text(r.error());
      EXPECT_EQ(r->sent, 0u);
      EXPECT_EQ(d->one("SELECT count(*) FROM sync_outbox"), "0");
    }
    EXPECT_TRUE(w.server.inbox("device-1").empty());
    EXPECT_TRUE(w.server.inbox("device-2").empty());
    expect_sound(w.a);
    expect_sound(w.b);
  }
}

// A book moved out of its folder on one device while the other had the book's sync off: once
// that device switches it on again, the move ("no folder") reaches it, whichever device syncs
// first, and both keep it.
TEST(SyncFaults, AMoveOutOfAFolderMadeWhileTheOtherDeviceDidNotSyncArrives) {
  for (const bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "A syncs first" : "B syncs first");
    World w;
    const std::string hash = w.a.one("SELECT file_hash FROM documents WHERE id = ?1", {w.alt});
    const std::string alt_b = w.b.one("SELECT id FROM documents WHERE file_hash = ?1", {hash});
    // A moves Alt into the folder of that name (none: out of its folder); both devices sync.
    auto move_on_a = [&](const std::string& folder, const std::string& at) {
      w.a.exec(
          "UPDATE documents SET folder_id = (SELECT id FROM folders WHERE name = ?2), "
          "folder_updated_at = ?3 WHERE id = ?1",
          {w.alt, folder, at});
      ASSERT_TRUE(run_sync_pass(w.a.state()).ok());
      ASSERT_TRUE(run_sync_pass(w.b.state()).ok());
    };
    w.a.exec("INSERT INTO folders VALUES ('f1', 'Mappe', '2026-05-01T00:00:00.000Z')");
    move_on_a("Mappe", "2026-05-01T00:00:00.000Z");
    const std::string folder_of =
        "SELECT coalesce(f.name, 'none') FROM documents d LEFT JOIN folders f ON f.id = "
        "d.folder_id WHERE d.file_hash = ?1";
    ASSERT_EQ(w.b.one(folder_of, {hash}), "Mappe");

    // B stops syncing the book; A moves it out of its folder; B switches its sync on again.
    ASSERT_TRUE(set_book_sync(w.b.state(), alt_b, false).ok());
    move_on_a("none", "2026-05-02T00:00:00.000Z");
    EXPECT_EQ(w.b.one(folder_of, {hash}), "Mappe");
    auto on = set_book_sync(w.b.state(), alt_b, true);
    ASSERT_TRUE(on.ok()) << error_text(on.error());

    Device& first = a_first ? w.a : w.b;
    Device& second = a_first ? w.b : w.a;
    for (int i = 0; i < 2; ++i) {
      for (Device* d : {&first, &second}) {
        auto r = run_sync_pass(d->state());
        ASSERT_TRUE(r.ok()) << error_text(r.error());
      }
    }
    EXPECT_EQ(w.b.one(folder_of, {hash}), "none");
    EXPECT_EQ(w.a.one(folder_of, {hash}), "none");
    EXPECT_EQ(w.b.one("SELECT folder_updated_at FROM documents WHERE id = ?1", {alt_b}),
              "2026-05-02T00:00:00.000Z");
    expect_sound(w.a);
    expect_sound(w.b);
  }
}

// An inbox answer that is not JSON, wherever it breaks, fails the pass: nothing is applied or
// acknowledged, the time of the pass is not stamped, and the notes wait on the server for the
// next pass. A byte-order mark before an honest page is read as the JSON reader reads it.
TEST(SyncFaults, AnInboxAnswerThatIsNotJsonFailsThePass) {
  World w;
  w.add_records(w.alt, "warte", "2026-03-01T00:00:00.000Z");
  ASSERT_TRUE(run_sync_pass(w.a.state()).ok());
  const auto inbox = w.server.inbox("device-2");
  ASSERT_FALSE(inbox.empty());
  const std::string page = Json{{"items", inbox}}.dump();
  const std::string item = inbox.front().dump();
  auto with_items = [](const std::string& items) { return R"({"items":[)" + items + "]}"; };
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = page;
    const auto at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  };
  const std::string unreadable =
      "provider: The changes waiting from your other devices came in an answer the app could "
      "not read.";
  const struct {
    const char* what;
    std::string body;
  } rows[] = {
      {"a portal's word", "OK"},
      {"another word", "Unavailable"},
      {"a literal cut short", "tru"},
      {"a word for a member's value", R"({"items":[],"x":nope})"},
      {"a word after the page", page + " nope"},
      {"the items' name with a byte that is no UTF-8", replaced(R"("items")", "\"\xfftems\"")},
      {"the items' name with a bad escape", replaced(R"("items")", R"("item\s")")},
      {"a number with a leading zero in an item", with_items(item + ",01")},
      {"a point with no digit in an item", with_items(item + ",{\"n\":1.}")},
      {"a minus alone in an item", with_items(item + ",-")},
      {"a bad literal in an item", with_items(item + R"(,{"id":"x","kind":nul})")},
      {"a member name that is no string in an item", with_items(item + R"(,{id:"x"})")},
      {"a quote moved between items",
       with_items(R"({"id":"a","kind":"changes","x":"v},)" + item + R"(,{"id":"c","y":"w""})")},
      {"a byte-order mark before a word", "\xef\xbb\xbfOK"},
  };
  const auto acked = w.server.acked("device-2").size();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    w.b.exec("UPDATE sync_state SET last_sync = NULL");
    w.server.answer_once("GET", "/v1/sync/inbox", ScriptedResponse::json(200, row.body));
    auto r = run_sync_pass(w.b.state());
    if (r.ok()) {
      ADD_FAILURE() << "the pass ended " << pass_failure(r) << ", " << r->received << " received";
      continue;
    }
    EXPECT_EQ(error_text(r.error()), unreadable);
    EXPECT_EQ(w.server.acked("device-2").size(), acked);
    EXPECT_EQ(w.b.one("SELECT last_sync FROM sync_state"), "∅");
    EXPECT_EQ(w.b.one("SELECT count(*) FROM notes WHERE id = 'note-warte'"), "0");
  }
  EXPECT_EQ(w.server.inbox("device-2").size(), inbox.size());

  w.server.answer_once("GET", "/v1/sync/inbox", ScriptedResponse::json(200, "\xef\xbb\xbf" + page));
  auto r = run_sync_pass(w.b.state());
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_GT(r->received, 0u);
  EXPECT_EQ(w.b.one("SELECT body FROM notes WHERE id = 'note-warte'"), "Notiz warte");
  EXPECT_NE(w.b.one("SELECT last_sync FROM sync_state"), "∅");
  EXPECT_TRUE(w.server.inbox("device-2").empty());
  expect_sound(w.b);
}

// A book download killed mid-way leaves its partial file; the next start removes it, and the
// book then arrives whole.
TEST(SyncFaults, DownloadKilledMidwayLeavesNothingAfterTheRestart) {
  World w;
  const std::string neu = w.a.add_book("Neu", 256u << 10);
  ASSERT_TRUE(set_book_sync(w.a.state(), neu, true).ok());
  const std::string id = w.waiting_book();
  const std::string bytes = w.server.pdfs().at(id);
  const std::string hash = w.a.one("SELECT file_hash FROM documents WHERE id = ?1", {neu});
  // Half the book, then nothing until the client leaves.
  ScriptedResponse half =
      ScriptedResponse::text(200, bytes.substr(0, bytes.size() / 2), "application/pdf");
  half.stall().chunk(bytes.substr(bytes.size() / 2));
  w.server.answer_once("GET", pdf_path(id), half);

  const auto library = w.b.root() / "library";
  const pid_t child = test_support::pass_in_child(w.b);
  ASSERT_NE(child, -1);
  auto partial = [&] {
    for (const auto& name : library_files(w.b)) {
      std::error_code ec;
      if (name.ends_with(".part") &&
          std::filesystem::file_size(library / name, ec) >= bytes.size() / 2) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(zorvane::test_support::wait_until(partial, std::chrono::seconds(20)))
      << "the download never got half way";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(partial()) << "the kill left no partial file to clean up";

  // The start-up of the next run.
  EXPECT_EQ(documents::remove_interrupted_downloads(library), 1u);
  auto next = run_sync_pass(w.b.state());
  ASSERT_TRUE(next.ok()) << error_text(next.error());
  EXPECT_EQ(next->books, std::vector<std::string>{"Neu"});
  const std::string alt_hash = w.a.one("SELECT file_hash FROM documents WHERE id = ?1", {w.alt});
  auto expected = std::vector<std::string>{alt_hash + ".pdf", hash + ".pdf"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(library_files(w.b), expected);
  auto stored = documents::hash_file(library / (hash + ".pdf"));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, hash);
  expect_sound(w.b);
}

}  // namespace
}  // namespace zorvane::sync
