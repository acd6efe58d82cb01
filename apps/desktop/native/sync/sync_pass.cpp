#include "native/sync/sync_pass.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json_values.hpp"
#include "base/log.hpp"
#include "base/url.hpp"
#include "native/account/api.hpp"
#include "native/account/server_request.hpp"
#include "native/core/state.hpp"
#include "native/database/db_error.hpp"
#include "native/documents/document.hpp"
#include "native/documents/download.hpp"
#include "native/documents/file_info.hpp"
#include "native/documents/progress.hpp"
#include "native/documents/synced_books.hpp"
#include "native/sync/changes.hpp"
#include "native/sync/inbox_reader.hpp"

namespace zorvane::sync {

using base::Json;
using database::app_result;

namespace {

constexpr const char* kPassTarget = "zorvane_lib::sync";
constexpr std::size_t kOutboxRead = 500;
constexpr std::size_t kBatchBytes = 1'500'000;
constexpr std::size_t kFullInboxPage = 50;

constexpr std::string_view kSource = "your other device";

// ---- push ----------------------------------------------------------------------

struct Batch {
  std::vector<Json> changes;
  std::vector<OutboxEntry> sources;  // the entry of each change, in the same order
  std::vector<std::int64_t> done;    // seqs to delete once the batch went out
  bool empty_read = false;
};

AppResult<Batch> read_batch(AppState& state) {
  auto conn = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(app_result(
      conn->prepare("SELECT seq, tbl, key, op, data FROM sync_outbox ORDER BY seq LIMIT " +
                    std::to_string(kOutboxRead))));
  auto rows = ZV_TRY(app_result(st.query_all([](database::Statement& s) {
    return OutboxEntry{s.column_int64(0), s.column_text(1), s.column_text(2), s.column_text(3),
                       s.column_optional_text(4)};
  })));
  Batch batch;
  batch.empty_read = rows.empty();
  std::size_t total = 0;
  for (const auto& entry : rows) {
    Json change;
    if (entry.op == "delete") {
      change = delete_change(entry);
    } else {
      auto collected = ZV_TRY(collect_outbox_change(*conn, entry.tbl, entry.key));
      if (!collected) {
        batch.done.push_back(entry.seq);
        continue;
      }
      change = std::move(*collected);
    }
    // A change larger than a batch goes alone: it waits unless it is the first of its batch.
    const std::size_t size = change.dump().size();
    if (total + size > kBatchBytes && !batch.changes.empty()) break;
    total += size;
    batch.changes.push_back(std::move(change));
    batch.sources.push_back(entry);
    batch.done.push_back(entry.seq);
  }
  return batch;
}

AppResult<void> delete_entries(AppState& state, const std::vector<std::int64_t>& seqs) {
  if (seqs.empty()) return {};
  auto conn = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(app_result(conn->prepare("DELETE FROM sync_outbox WHERE seq = ?1")));
  for (std::int64_t seq : seqs) {
    st.reset();
    st.bind(1, seq);
    ZV_CHECK(app_result(st.run()));
  }
  return {};
}

// The server's refusal of a request body for its size (413), not the app's of a large answer.
bool refused_for_size(const AppError& error) {
  return error.variant() == AppError::Variant::Provider && error.status() == 413 &&
         !account::is_answer_too_large(error);
}

AppError change_too_large() {
  return AppError::unsupported(
      "A change was too large for the server, so it was not sent to your other devices. It "
      "stays on this device; once it is shorter, it is sent again.");
}

// A batch the server refuses ends the pass and waits in the outbox, except one change refused
// for its size when it went alone: no later pass could send it, and it would hold back every
// change queued after it. Its entry is set aside (the record stays here; its next edit queues
// it again), the pass reports it and goes on.
AppResult<void> push(AppState& state, SyncReport& report) {
  for (;;) {
    Batch batch = ZV_TRY(read_batch(state));
    if (batch.empty_read) return {};
    if (!batch.changes.empty()) {
      const std::size_t n = batch.changes.size();
      Json body = {{"changes", std::move(batch.changes)}};
      // Nothing of the answer is used: a 2xx is the batch taken, whatever follows it.
      auto posted = account::server_request(state, "POST", "/v1/sync/changes", body,
                                            account::kMaxApiAnswer, account::AnswerUse::status);
      if (posted) {
        report.sent += n;
      } else if (n == 1 && refused_for_size(posted.error())) {
        const OutboxEntry& entry = batch.sources.front();
        base::log::write(base::log::Level::Warn, kPassTarget,
                         "change too large for the server set aside",
                         {base::log::text("table", entry.tbl), base::log::text("key", entry.key),
                          base::log::plain("error", app_error_message(posted.error()))});
        if (!report.failure) report.failure = change_too_large();
      } else {
        return base::err(std::move(posted).error());
      }
    }
    ZV_CHECK(delete_entries(state, batch.done));
  }
}

// ---- applying a changes item -------------------------------------------------------

void add_position(std::vector<SyncPosition>& list, SyncPosition p) {
  std::erase_if(list, [&](const SyncPosition& q) { return q.documentId == p.documentId; });
  list.push_back(std::move(p));
}

// The page the change stored, held to the limits a save here keeps (page 0 is stored as 1).
std::optional<std::uint32_t> page_number(const Json& change) {
  const auto v = base::json_integer_member(change, "pageNumber");
  if (!v || *v < 0 || *v > UINT32_MAX) return std::nullopt;
  documents::ReadingProgress given;
  given.page_number = static_cast<std::uint32_t>(*v);
  return documents::clamp_reading_progress(std::move(given)).page_number;
}

// A change whose own values break a column rule (a missing required value, a value of
// the wrong type, a value the app could not read back) can never apply anywhere: it is
// skipped with a warning inside a savepoint of its own and the others still apply. Any
// other failure undoes the whole item.
bool can_never_fit(const database::SqliteError& e) {
  return e.code == SQLITE_CONSTRAINT_NOTNULL || e.code == SQLITE_CONSTRAINT_CHECK ||
         e.code == SQLITE_CONSTRAINT_DATATYPE || e.code == SQLITE_MISMATCH;
}

// One changes item as the pass reads it: its changes, which of them (by index) could not be
// read as naming their row, and its id as the log shows it.
struct ChangesItem {
  const Json& changes;
  const std::vector<bool>& renamed;
  std::string_view id;
};

database::DbResult<std::uint64_t> apply_item_changes(database::Connection& conn,
                                                     const ChangesItem& item,
                                                     std::vector<SyncPosition>& positions,
                                                     std::uint64_t& skipped) {
  std::uint64_t count = 0;
  database::StatementCache cache(conn);
  auto run = [&](std::string_view sql) -> database::DbResult<void> {
    auto* st = ZV_TRY(cache.get(sql));
    return st->run();
  };
  auto skip = [&](const Json& change, std::string_view why) {
    base::log::write(base::log::Level::Warn, kPassTarget, "skipped a change that does not fit",
                     {base::log::plain("item", item.id),
                      base::log::text("table", base::json_string_member(change, "t").value_or("")),
                      base::log::plain("error", why)});
    ++skipped;
  };
  for (std::size_t i = 0; i < item.changes.size(); ++i) {
    const Json& change = item.changes[i];
    if (item.renamed[i]) {
      // Read with a repaired name or identity, it could land on another row: two records
      // that differ only in a bad byte would become one.
      skip(change, "a name or identity that could not be read");
      continue;
    }
    ZV_CHECK(run("SAVEPOINT sync_change"));
    auto n = apply_remote_change_db(cache, change);
    if (!n) {
      ZV_CHECK(run("ROLLBACK TO sync_change"));
      ZV_CHECK(run("RELEASE sync_change"));
      if (!can_never_fit(n.error())) return base::err(std::move(n).error());
      skip(change, n.error().message);
      continue;
    }
    ZV_CHECK(run("RELEASE sync_change"));
    count += *n;
    if (*n > 0 &&
        base::json_string_member(change, "t") == std::optional<std::string>("reading_progress")) {
      auto book = ZV_TRY(find_synced_book_db(cache, base::json_string_member(change, "doc")));
      auto page = page_number(change);
      if (book && page) add_position(positions, SyncPosition{*book, *page});
    }
  }
  return count;
}

// The whole item in one transaction with applying = 1. The guard ends the transaction on
// every way out, so a failure never leaves the one connection inside it (nor applying at 1).
database::DbResult<std::uint64_t> apply_in_transaction(database::Connection& conn,
                                                       const ChangesItem& item,
                                                       std::vector<SyncPosition>& positions,
                                                       std::uint64_t& skipped) {
  auto tx = ZV_TRY(database::Transaction::begin(conn));
  auto applied = [&]() -> database::DbResult<std::uint64_t> {
    ZV_CHECK(conn.exec("UPDATE sync_state SET applying = 1 WHERE id = 1"));
    const std::uint64_t count = ZV_TRY(apply_item_changes(conn, item, positions, skipped));
    ZV_CHECK(conn.exec("UPDATE sync_state SET applying = 0 WHERE id = 1"));
    ZV_CHECK(tx.commit());
    return count;
  }();
  if (!applied) {
    // The error that caused the rollback, unless the rollback itself failed.
    if (auto rb = tx.rollback(); !rb) return base::err(std::move(rb).error());
  }
  return applied;
}

// What the user is told of a change from another device that never arrives here: one whose
// values cannot be read or can never fit, or an item whose text is no JSON.
AppError change_unreadable() {
  return AppError::unsupported(
      "A change from your other device could not be read and was skipped.");
}

// Which changes of the list (by index) had a member name, or a string that names their row,
// repaired as the item was read.
std::vector<bool> renamed_changes(const Json& changes,
                                  const std::vector<base::JsonRepair>& repairs) {
  std::vector<bool> renamed(changes.size());
  constexpr std::string_view kChanges = "/body/changes/";
  for (const base::JsonRepair& repair : repairs) {
    std::string_view at = repair.pointer;
    if (!at.starts_with(kChanges)) continue;
    at.remove_prefix(kChanges.size());
    const std::string_view index_text = at.substr(0, at.find('/'));
    std::size_t index = 0;
    const auto [end, ec] =
        std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
    if (ec != std::errc() || end != index_text.data() + index_text.size() ||
        index >= renamed.size()) {
      continue;
    }
    at.remove_prefix(index_text.size());
    if (repair.name || names_its_row_by(changes[index], at)) renamed[index] = true;
  }
  return renamed;
}

AppResult<void> apply_changes_item(AppState& state, const Json& item,
                                   const std::vector<base::JsonRepair>& repairs,
                                   std::string_view id, SyncReport& report) {
  static const Json kEmpty = Json::array();
  const Json* changes = base::json_at(item, "/body/changes");
  if (changes == nullptr || !changes->is_array()) changes = &kEmpty;
  const std::vector<bool> renamed = renamed_changes(*changes, repairs);
  std::vector<SyncPosition> positions;
  std::uint64_t count = 0;
  std::uint64_t skipped = 0;
  {
    auto conn = ZV_TRY(lock_db(state));
    count = ZV_TRY(app_result(
        apply_in_transaction(*conn, ChangesItem{*changes, renamed, id}, positions, skipped)));
  }
  if (skipped > 0 && !report.failure) report.failure = change_unreadable();
  report.received += count;
  for (auto& p : positions) add_position(report.positions, std::move(p));
  return {};
}

// ---- receiving a book ------------------------------------------------------------------

// A damaged download is fetched again at once; a book whose bytes miss their hash this
// many times in a row will not match on a later pass either.
constexpr int kDownloadAttempts = 3;

// No later pass would do better: only a new upload from the other device mends it.
AppError book_never_matches() {
  return AppError::unsupported(
      "A book from your other device kept arriving damaged, so it was skipped. Switch its sync "
      "off and on again on that device to send it again.");
}

// Every way a book from another device can fail to arrive here.
enum class BookFailure : std::uint8_t {
  Transport,     // offline, a dropped connection, an answer that made no sense
  Stalled,       // no answer or no new piece in time
  ServerFailed,  // a status outside 200–299 other than those below (a 503, a redirect)
  Refused,       // 401, 403: the session, which a sign-in mends
  Local,         // this device's token, disk or database: not the book's fault
  Gone,          // 404, 410: the server no longer has it
  NeverMatches,  // its bytes missed their hash on every download
  NotAPdf,
  TooLarge,  // announced or received past the size limit
};

// What each failure means for the pass, in one place. A failure that may pass ends the pass
// at the book's item: the items before it are acknowledged, it and every later item are
// offered again, so the records that follow a book are never applied (to nothing) before the
// book is here. A book that can never arrive is given up: its item is acknowledged and the
// pass goes on, so it blocks no other book and no record; the pass still answers its failure.
constexpr struct {
  BookFailure failure;
  bool for_good;
} kBookFailures[] = {
    {BookFailure::Transport, false},    {BookFailure::Stalled, false},
    {BookFailure::ServerFailed, false}, {BookFailure::Refused, false},
    {BookFailure::Local, false},        {BookFailure::Gone, true},
    {BookFailure::NeverMatches, true},  {BookFailure::NotAPdf, true},
    {BookFailure::TooLarge, true},
};

bool for_good(BookFailure failure) {
  for (const auto& row : kBookFailures) {
    if (row.failure == failure) return row.for_good;
  }
  return false;
}

BookFailure book_failure(documents::DownloadFailure why) {
  using documents::DownloadFailure;
  switch (why) {
    case DownloadFailure::Transport:
      return BookFailure::Transport;
    case DownloadFailure::Stalled:
      return BookFailure::Stalled;
    case DownloadFailure::Refused:
      return BookFailure::Refused;
    case DownloadFailure::Gone:
      return BookFailure::Gone;
    case DownloadFailure::OtherStatus:
      return BookFailure::ServerFailed;
    case DownloadFailure::TooLarge:
      return BookFailure::TooLarge;
    case DownloadFailure::NotAPdf:
      return BookFailure::NotAPdf;
    case DownloadFailure::BadUrl:
    case DownloadFailure::Cancelled:
    case DownloadFailure::Disk:
      return BookFailure::Local;
  }
  return BookFailure::Local;
}

// Why a book was not received.
struct MissedBook {
  AppError error;
  BookFailure why;
};

template <class T>
using BookResult = base::Result<T, MissedBook>;

// A failure outside the download itself (the token, the disk, the database) may pass.
template <class T>
BookResult<T> local(AppResult<T> r) {
  if (!r) return base::err(MissedBook{std::move(r).error(), BookFailure::Local});
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// Sync going on for a book here, or its announcement coming again, also queues the records
// this device has for it: whichever device switched the book on again, each side's records
// written while the other did not take them come across. Applying them twice is harmless.
AppResult<void> switch_on(AppState& state, const std::string& id,
                          const std::optional<std::string>& language) {
  ZV_CHECK(mark_book_synced(state, id, language));
  auto conn = ZV_TRY(lock_db(state));
  return queue_book_for_sync(*conn, id);
}

// The book's bytes in a temporary file of the library folder, checked against the hash.
BookResult<documents::DownloadedFile> fetch_book(AppState& state, const Json& item,
                                                 const std::string& hash,
                                                 const documents::DownloadLimits& limits) {
  const std::string token = ZV_TRY(local(account::server_access_token(state)));
  const std::string url =
      account::api_base_url() + "/v1/sync/pdf/" +
      base::url::encode_keeping_unreserved(base::json_string_member(item, "id").value_or(""));
  for (int attempt = 1;; ++attempt) {
    // Not cancellable by the user, no progress messages, the product server's answer only.
    documents::DownloadJob job{*state.http_client,
                               url,
                               state.library_dir,
                               std::string(kSource),
                               limits,
                               std::make_shared<base::http::CancelToken>(),
                               nullptr,
                               std::nullopt,
                               token};
    job.follow_redirects = false;
    auto file = documents::stream_download(job);
    if (!file) {
      const BookFailure why = book_failure(file.error().why);
      return base::err(MissedBook{std::move(file.error().error), why});
    }
    // The hash of the bytes as they arrived: a disk failure here was a failed write above.
    if (file->sha256() == hash) return std::move(*file);
    std::error_code ec;
    std::filesystem::remove(file->path(), ec);
    if (attempt == kDownloadAttempts) {
      return base::err(MissedBook{book_never_matches(), BookFailure::NeverMatches});
    }
  }
}

AppResult<std::optional<documents::BookByHash>> book_by_hash(AppState& state,
                                                             const std::string& hash) {
  auto conn = ZV_TRY(lock_db(state));
  return documents::find_book_by_hash(*conn, hash);
}

struct Announcement {
  std::string hash;
  std::string title;
  std::string file_name;
  std::optional<std::string> language;
};

// Moves the checked download to its name in the library folder (keeping a file already
// there) and registers it as a synced book.
AppResult<void> store_book(AppState& state, const std::filesystem::path& temp,
                           const Announcement& book) {
  std::error_code ec;
  const auto dest = state.library_dir / (book.hash + ".pdf");
  if (std::filesystem::exists(dest, ec)) {
    std::filesystem::remove(temp, ec);
    if (ec) return base::err(AppError::io(ec));
  } else {
    std::filesystem::rename(temp, dest, ec);
    if (ec) return base::err(AppError::io(ec));
  }
  auto info = ZV_TRY(documents::file_stat(dest));
  info.file_name = book.file_name;
  info.title = book.title;
  documents::Document doc;
  {
    auto conn = ZV_TRY(lock_db(state));
    doc = ZV_TRY(documents::register_document(*conn, info, book.hash));
  }
  ZV_CHECK(switch_on(state, doc.id, book.language));
  base::log::write(base::log::Level::Info, kPassTarget, "book arrived from another device",
                   {base::log::text("document", doc.id)});
  return {};
}

BookResult<std::optional<std::string>> receive_book(AppState& state, const Json& item,
                                                    const documents::DownloadLimits& limits) {
  const Json body = item.is_object() && item.contains("body") ? item["body"] : Json();
  const Announcement book{base::json_string_member(body, "hash").value_or(""),
                          base::json_string_member(body, "title").value_or("Untitled"),
                          base::json_string_member(body, "fileName").value_or("book.pdf"),
                          base::json_string_member(body, "language")};
  const auto known = ZV_TRY(local(book_by_hash(state, book.hash)));
  std::error_code ec;
  if (known && std::filesystem::exists(known->file_path, ec)) {
    ZV_CHECK(local(switch_on(state, known->id, book.language)));
    return std::optional<std::string>();
  }
  const auto file = ZV_TRY(fetch_book(state, item, book.hash, limits));
  ZV_CHECK(local(store_book(state, file.path(), book)));
  return std::optional<std::string>(book.title);
}

// ---- inbox ---------------------------------------------------------------------------

AppError unreadable_inbox() {
  return AppError::provider(
      "The changes waiting from your other devices came in an answer the app could not read.", 0);
}

AppError item_too_large(std::uint64_t budget) {
  return AppError::unsupported("A change from your other device was larger than " +
                               base::http::size_text(budget) +
                               ", more than the app accepts, and was skipped.");
}

// The items are split out of the answer as it streams in; only their texts are held, within
// the budget. The read is bounded by progress, not by size.
AppResult<InboxPageReader> read_inbox(AppState& state, const InboxLimits& limits) {
  InboxPageReader page(limits.item_budget);
  ZV_CHECK(account::server_stream(state, "GET", "/v1/sync/inbox", {limits.stall, limits.whole},
                                  [&](std::string_view chunk) { return page.feed(chunk); }));
  if (!page.finish()) return base::err(unreadable_inbox());
  return page;
}

// The value of an item's "kind" as the scanner kept its text; null when there is none or it
// cannot be read.
Json member_value(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  auto value = read_inbox_item(*text, 0);
  return value ? std::move(*value) : Json(nullptr);
}

// Whether the item's own kind, or a member name of the item or of its body, needed repair: read
// as it came, it could be an item of another kind, or one with no changes.
bool item_unclear(const std::vector<base::JsonRepair>& repairs) {
  for (const base::JsonRepair& repair : repairs) {
    const std::string_view at = repair.pointer;
    if (at == "/kind" || at.starts_with("/kind/")) return true;
    if (!repair.name) continue;
    const auto second = at.find('/', 1);
    if (second == std::string_view::npos) return true;  // a name of the item's own
    if (at.substr(0, second) == "/body" && at.find('/', second + 1) == std::string_view::npos) {
      return true;  // a name of its body's
    }
  }
  return false;
}

// An item that cannot be read will not be readable later either: it is given up and the items
// after it still apply. The user is told with `error`.
void give_up_item(const InboxItemText& item, std::string_view why, AppError error,
                  SyncReport& report) {
  base::log::write(base::log::Level::Warn, kPassTarget, "inbox item given up",
                   {base::log::plain("id", shown_id(item.id.value_or("null"))),
                    base::log::plain("kind", account::json_body(member_value(item.kind))),
                    base::log::plain("error", why)});
  if (!report.failure) report.failure = std::move(error);
}

// An item as it came, told from the others of this pass (taken before its text is read).
std::size_t item_print(const InboxItemText& item) {
  if (!item.too_large) return std::hash<std::string_view>()(item.text);
  return std::hash<std::string>()(std::to_string(item.size) + ':' + item.id.value_or("-"));
}

// The items of this pass told apart, at most this many: past it a read of items already seen
// looks new, and the bound on reads ends the pass. It holds far more than that bound's honest
// pages, in a few megabytes.
constexpr std::size_t kSeenItems = 1u << 16;

void log_items_left(std::size_t items, std::string_view why) {
  base::log::write(base::log::Level::Warn, kPassTarget, "inbox items left on the server",
                   {base::log::num("items", items), base::log::plain("why", why)});
}

// What is acknowledged: an item only once it was applied, or once it can never apply.
// - "changes": applied whole in one transaction (a change whose own values can never fit,
//   or whose name or identity needed repair, is skipped inside it), then acknowledged.
// - "pdf": acknowledged once the book is here, or once it can never arrive (kBookFailures
//   says which failures end the pass at the book and which give it up).
// - An item that cannot be read, is larger than the budget, is no object, or whose kind or a
//   member name of it or of its body needed repair: given up, acknowledged.
// - Any other kind: nothing to apply, acknowledged.
// Each id goes back as the server wrote it. An answer that breaks off, runs out of time or is
// not JSON at all acknowledges nothing; one of white space alone is an empty inbox.
// Every pass ends: a read that brings no item new to this pass ends it. The acknowledgement
// before it then removed nothing (an item without an id, or with one the server cannot match
// to what was echoed), so each further read would bring the same page again; what is left
// waits, and the next pass meets it again. A server whose items change on every read meets
// the bound on reads instead.
// `announced` tells whether a book announcement was handled (and its records queued).
AppResult<void> pull(AppState& state, SyncReport& report, const documents::DownloadLimits& limits,
                     const InboxLimits& inbox, bool& announced) {
  std::unordered_set<std::size_t> seen;
  std::size_t last_read = 0;  // the items the last read held
  for (std::size_t reads = 0;; ++reads) {
    if (reads == inbox.max_reads) {
      log_items_left(last_read, "the pass read the inbox as often as one pass may (" +
                                    std::to_string(reads) + " times)");
      return {};
    }
    InboxPageReader page = ZV_TRY(read_inbox(state, inbox));
    last_read = page.items().size();
    if (page.items().empty()) return {};
    std::vector<std::size_t> prints;
    for (const InboxItemText& text : page.items()) prints.push_back(item_print(text));
    if (std::all_of(prints.begin(), prints.end(),
                    [&](std::size_t p) { return seen.contains(p); })) {
      log_items_left(page.items().size(), "acknowledging them did not remove them");
      return {};
    }
    for (std::size_t p : prints) {
      if (seen.size() == kSeenItems) break;
      seen.insert(p);
    }

    // The acknowledgement, as JSON text: an id may be as large as its item, so each is written
    // into it once and its item's copy let go.
    std::string ack = "{\"ids\":[";
    bool acknowledged = false;
    auto acknowledge = [&](InboxItemText& item) {
      if (acknowledged) ack += ',';
      acknowledged = true;
      ack += echoed_id(item);
      item.id.reset();
    };
    std::optional<AppError> failure;
    for (InboxItemText& text : page.items()) {
      if (text.too_large) {
        AppError error = item_too_large(inbox.item_budget);
        const std::string why = app_error_message(error);
        give_up_item(text, why, std::move(error), report);
        acknowledge(text);
        continue;
      }
      // One tree at a time; the text goes once it was read.
      std::vector<base::JsonRepair> repairs;
      auto read =
          read_inbox_item(std::exchange(text.text, std::string()), inbox.item_budget, &repairs);
      if (!read) {
        // One rule for the budget: an item whose tree passes it is as large as one whose
        // text does.
        const bool too_large = read.error().why == base::JsonReadFailure::TooLarge;
        AppError error = too_large ? item_too_large(inbox.item_budget) : change_unreadable();
        const std::string why = too_large ? app_error_message(error) : read.error().message;
        give_up_item(text, why, std::move(error), report);
        acknowledge(text);
        continue;
      }
      const Json item = std::move(*read);
      if (!item.is_object()) {
        give_up_item(text, "the item is no object", change_unreadable(), report);
        acknowledge(text);
        continue;
      }
      if (item_unclear(repairs)) {
        give_up_item(text, "its kind or a member name could not be read", change_unreadable(),
                     report);
        acknowledge(text);
        continue;
      }
      const auto kind = base::json_string_member(item, "kind");
      if (kind == std::optional<std::string>("changes")) {
        const std::string shown = shown_id(text.id.value_or("null"));
        if (auto r = apply_changes_item(state, item, repairs, shown, report); !r) {
          failure = std::move(r).error();
          break;
        }
      } else if (kind == std::optional<std::string>("pdf")) {
        auto title = receive_book(state, item, limits);
        announced = true;
        if (!title && !for_good(title.error().why)) {
          failure = std::move(title.error().error);
          break;
        }
        if (!title) {
          base::log::write(base::log::Level::Warn, kPassTarget, "synced book given up",
                           {base::log::text("kind", app_error_kind(title.error().error)),
                            base::log::text("message", app_error_message(title.error().error))});
          if (!report.failure) report.failure = std::move(title.error().error);
        } else if (*title) {
          report.books.push_back(std::move(**title));
        }
      }
      acknowledge(text);
    }
    if (acknowledged) {
      ack += "]}";
      // Nothing of the answer is used: a 2xx is the acknowledgement taken.
      ZV_TRY(account::server_request_text(state, "POST", "/v1/sync/ack", std::move(ack),
                                          account::kMaxApiAnswer, account::AnswerUse::status));
    }
    if (failure) return base::err(std::move(*failure));
    if (!page.cut_short() && page.items().size() < kFullInboxPage) return {};
  }
}

}  // namespace

AppResult<void> mark_book_synced(AppState& state, std::string_view document_id,
                                 const std::optional<std::string>& language) {
  auto conn = ZV_TRY(lock_db(state));
  return documents::mark_synced(*conn, document_id, language);
}

AppResult<std::optional<std::string>> receive_synced_book(AppState& state, const Json& item,
                                                          const documents::DownloadLimits& limits) {
  auto received = receive_book(state, item, limits);
  if (!received) return base::err(std::move(received.error().error));
  return std::move(*received);
}

AppResult<SyncReport> sync_pass(AppState& state, const documents::DownloadLimits& limits,
                                const InboxLimits& inbox) {
  SyncReport report;
  ZV_CHECK(push(state, report));
  bool announced = false;
  ZV_CHECK(pull(state, report, limits, inbox, announced));
  // A book announcement queued this device's records of the book: they go out now, so the
  // other device has them after its next pass.
  // Its failure must not hide the pull, which was applied and acknowledged: what was not
  // sent stays in the outbox for the next pass.
  if (announced) {
    if (auto pushed = push(state, report); !pushed) {
      base::log::write(base::log::Level::Warn, kPassTarget,
                       "re-queued records left for the next pass",
                       {base::log::text("kind", app_error_kind(pushed.error())),
                        base::log::plain("error", app_error_message(pushed.error()))});
    }
  }
  {
    auto conn = ZV_TRY(lock_db(state));
    auto st =
        ZV_TRY(app_result(conn->prepare("UPDATE sync_state SET last_sync = ?1 WHERE id = 1")));
    st.bind(1, base::now_rfc3339());
    ZV_CHECK(app_result(st.run()));
  }
  if (report.sent > 0 || report.received > 0 || !report.books.empty()) {
    base::log::write(
        base::log::Level::Info, kPassTarget, "synced",
        {base::log::num("sent", report.sent), base::log::num("received", report.received),
         base::log::num("books", report.books.size())});
  }
  return report;
}

AppResult<base::OrderedJson> sync_status(AppState& state) {
  const Json answer = ZV_TRY(account::server_request(state, "GET", "/v1/devices", std::nullopt));
  base::OrderedJson out = base::OrderedJson::object();
  out["devices"] = answer.is_object() && answer.contains("devices")
                       ? base::OrderedJson::parse(answer["devices"].dump())
                       : base::OrderedJson(nullptr);
  {
    auto conn = ZV_TRY(lock_db(state));
    auto st = ZV_TRY(app_result(conn->prepare("SELECT last_sync FROM sync_state WHERE id = 1")));
    auto row = ZV_TRY(
        app_result(st.query_one([](database::Statement& s) { return s.column_optional_text(0); })));
    if (!row) return base::err(AppError::database("sync state missing"));
    out["lastSync"] = *row ? base::OrderedJson(**row) : base::OrderedJson(nullptr);
  }
  auto conn = ZV_TRY(lock_db(state));
  out["syncedBooks"] = ZV_TRY(documents::count_synced_books(*conn));
  return out;
}

base::OrderedJson sync_report_to_json(const SyncReport& report) {
  base::OrderedJson positions = base::OrderedJson::array();
  for (const auto& p : report.positions) {
    base::OrderedJson position = base::OrderedJson::object();
    position["documentId"] = p.documentId;
    position["page"] = p.page;
    positions.push_back(std::move(position));
  }
  base::OrderedJson json = base::OrderedJson::object();
  json["sent"] = report.sent;
  json["received"] = report.received;
  json["books"] = report.books;
  json["positions"] = std::move(positions);
  if (report.failure) json["failure"] = app_error_to_json(*report.failure);
  return json;
}

AppResult<SyncReport> run_sync_pass(AppState& state, const documents::DownloadLimits& limits,
                                    const InboxLimits& inbox) {
  std::lock_guard pass(state.sync_lock);
  return sync_pass(state, limits, inbox);
}

void emit_sync_applied(AppHandle& app, const SyncReport& report) {
  if (report.received == 0 && report.books.empty() && report.positions.empty() && !report.failure) {
    return;
  }
  app.emit("sync-applied", sync_report_to_json(report));
}

}  // namespace zorvane::sync
