/*
 * Turns sync of one book on or off. Off clears the document's flag and returns the document, with
 * no server call. On checks that the file exists, starts with the PDF header and fits the download
 * limit. Then, holding state.sync_lock, it asks the server for devices, needs one not marked
 * current, uploads the file, sets the flag, queues the book's rows in the outbox, runs a sync pass
 * and returns the reloaded document with the pass report. Each database step takes its own lock
 * and drops it before the next network step.
 */
#include "native/sync/book_sync.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/json_values.hpp"
#include "base/url.hpp"
#include "native/account/api.hpp"
#include "native/account/server_request.hpp"
#include "native/core/state.hpp"
#include "native/documents/download.hpp"
#include "native/documents/synced_books.hpp"
#include "native/sync/changes.hpp"
#include "native/sync/sync_pass.hpp"

namespace zorvane::sync {

using base::Json;

namespace {

// Without any transfer for this long the upload ends, so sync_lock is never held forever.
constexpr std::chrono::seconds kUploadStall{60};
// Each read is capped at 4096 bytes, whatever buffer size the HTTP client offers.
constexpr std::size_t kUploadRead = 4096;

// Each helper holds the database lock only for its one call.
AppResult<void> set_flag(AppState& state, std::string_view id, bool enabled) {
  auto conn = ZV_TRY(lock_db(state));
  return documents::set_sync_enabled(*conn, id, enabled);
}

AppResult<documents::Document> read_document(AppState& state, std::string_view id) {
  auto conn = ZV_TRY(lock_db(state));
  return documents::get_document(*conn, id);
}

// A device whose "current" member is missing counts as another device. A missing or non-array
// list, or a list holding only this device, gives false.
bool has_other_device(const Json& answer) {
  const Json* devices = base::json_member(answer, "devices");
  if (!devices || !devices->is_array()) return false;
  for (const Json& d : *devices) {
    if (!base::json_bool_member(d, "current").value_or(false)) return true;
  }
  return false;
}

// A deleter for unique_ptr, so every opened file is closed on every return path.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Another device takes in only a PDF of at most the download limit; anything else would be
// uploaded for nothing and given up there.
AppResult<void> check_takeable(const documents::Document& doc) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(doc.file_path.c_str(), "rb"));
  if (!file) return base::err(AppError::io(std::error_code(errno, std::generic_category())));
  // At most five bytes are read, the length of "%PDF-". A shorter file gives n below 5 and fails
  // the comparison below.
  char head[5] = {};
  const std::size_t n = std::fread(head, 1, sizeof head, file.get());
  if (std::ferror(file.get())) {
    return base::err(AppError::io(std::error_code(errno, std::generic_category())));
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(doc.file_path, ec);
  if (ec) return base::err(AppError::io(ec));
  // The size is checked before the header, so an oversized non-PDF is reported as too large. The
  // MB figure comes from integer division, which rounds down.
  if (size > documents::kMaxDownloadBytes) {
    return base::err(AppError::unsupported(
        fmt::format("This book is larger than {} MB, the most your other devices download, so "
                    "it can't be synced.",
                    documents::kMaxDownloadBytes / 1'048'576)));
  }
  if (std::string_view(head, n) != "%PDF-") {
    return base::err(AppError::unsupported("This file isn't a PDF, so it can't be synced."));
  }
  return {};
}

AppResult<void> upload(AppState& state, const documents::Document& doc) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(doc.file_path.c_str(), "rb"));
  if (!file) return base::err(AppError::io(std::error_code(errno, std::generic_category())));
  const std::string token = ZV_TRY(account::server_access_token(state));
  base::http::Request request;
  request.method = "POST";
  // The book's metadata travels form-encoded in the query string; an absent language is sent as an
  // empty value.
  request.url = account::api_base_url() + "/v1/sync/pdf?" +
                base::url::form_encode({{"hash", doc.file_hash},
                                        {"title", doc.title},
                                        {"fileName", doc.file_name},
                                        {"language", doc.source_language.value_or("")}});
  request.headers = {{"Authorization", "Bearer " + token}, {"content-type", "application/pdf"}};
  request.stall_timeout = kUploadStall;
  request.max_body = account::kMaxApiAnswer;
  // A read error is not the end of the file: the upload stops, and a short book never
  // reaches the server to be refused as damaged by every other device.
  std::optional<std::error_code> read_error;
  // On a read error the reader records the error and returns kAbortBody instead of a short count,
  // so the request is aborted.
  request.body_reader = [f = file.get(), &read_error](char* buffer, std::size_t size) {
    const std::size_t n = std::fread(buffer, 1, std::min(size, kUploadRead), f);
    if (std::ferror(f)) {
      read_error = std::error_code(errno, std::generic_category());
      return base::http::kAbortBody;
    }
    return n;
  };
  auto sent = account::send_and_decode(*state.http_client, request);
  // The recorded read error is checked first, so a local file fault is reported as I/O rather than
  // as the aborted request's failure.
  if (read_error) return base::err(AppError::io(*read_error));
  if (!sent) return base::err(std::move(sent).error());
  return {};
}

}  // namespace

AppResult<BookSyncResult> set_book_sync(AppState& state, std::string_view id, bool enabled) {
  // Turning sync off changes only the local flag.
  if (!enabled) {
    ZV_CHECK(set_flag(state, id, false));
    return BookSyncResult{ZV_TRY(read_document(state, id)), std::nullopt};
  }
  const documents::Document doc = ZV_TRY(read_document(state, id));
  std::error_code ec;
  // When the exists check itself fails, the file is reported as missing too.
  if (!std::filesystem::exists(doc.file_path, ec) || ec) {
    return base::err(AppError::not_found(doc.file_path + " (the file was moved or deleted)"));
  }
  // The file checks run before sync_lock is taken and before any network call.
  ZV_CHECK(check_takeable(doc));
  SyncReport report;
  documents::Document after;
  {
    // sync_lock is held from the device check to the reload, so no other holder of the lock runs
    // between the upload, the flag, the queueing and the pass.
    std::lock_guard pass(state.sync_lock);
    const Json devices = ZV_TRY(account::server_request(state, "GET", "/v1/devices", std::nullopt));
    if (!has_other_device(devices)) {
      return base::err(AppError::unsupported(
          "Sign in to Zorvane on your other computer first, then sync this book."));
    }
    ZV_CHECK(upload(state, doc));
    // The flag is set only after the upload succeeds, so a failed upload leaves the book unsynced.
    ZV_CHECK(set_flag(state, id, true));
    {
      // The connection lives in this inner scope, so it is released before sync_pass runs.
      auto conn = ZV_TRY(lock_db(state));
      ZV_CHECK(queue_book_for_sync(*conn, id));
    }
    report = ZV_TRY(sync_pass(state));
    // The document is read again after the pass, so the result shows it as the pass left it.
    after = ZV_TRY(read_document(state, id));
  }
  return BookSyncResult{std::move(after), std::move(report)};
}

}  // namespace zorvane::sync
