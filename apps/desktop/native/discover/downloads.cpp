/*
 * Keeps one cancel token per running download in the shared downloads map, moves a finished
 * temporary file into the library under its hash and registers it as a book, and answers library
 * lookups by source URL or hash. A caller claims a slot under a key before streaming, can have it
 * cancelled through that same key, and releases it when done. The lookups treat a row whose file
 * no longer exists on disk as absent, so that book is offered for download again.
 */
#include "native/discover/downloads.hpp"

#include <system_error>

#include <fmt/format.h>

#include "native/documents/file_info.hpp"
#include "native/documents/sources.hpp"

namespace zorvane::discover {

namespace {

namespace fs = std::filesystem;
using documents::Document;

// True only when the status query reports no error; the returned status value itself is never
// examined.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

}  // namespace

// The token is made before the lock is taken. A second claim for a key already in the map is
// refused and the first token stays, so a key has at most one running download at a time.
AppResult<CancelHandle> claim_download_slot(AppState& state, const std::string& key) {
  auto flag = std::make_shared<base::http::CancelToken>();
  auto map = state.downloads.lock();
  if (!map) return base::err(AppError::internal(std::string(kLockPoisoned)));
  if ((*map)->contains(key))
    return base::err(AppError::unsupported("This book is already downloading."));
  (*map)->emplace(key, flag);
  return flag;
}

void release_download_slot(AppState& state, const std::string& key) {
  // An absent key makes the erase a no-op, and nothing is reported either way.
  if (auto map = state.downloads.lock()) (*map)->erase(key);
}

AppResult<void> cancel_book_download(AppState& state, const std::string& key) {
  auto map = state.downloads.lock();
  if (!map) return base::err(AppError::internal(std::string(kLockPoisoned)));
  // A key with no slot succeeds without effect; a cancelled slot stays in the map until its owner
  // releases it.
  if (auto it = (*map)->find(key); it != (*map)->end()) it->second->cancel();
  return {};
}

AppResult<Document> register_downloaded_book(AppState& state, const fs::path& library_dir,
                                             const fs::path& temp, const std::string& hash,
                                             const DownloadedBook& book) {
  std::error_code ec;
  fs::create_directories(library_dir, ec);
  if (ec) return base::err(AppError::io(ec));
  const fs::path destination = library_dir / fmt::format("{}.pdf", hash);
  // When this hash already has a library file, the new temporary copy is deleted and the existing
  // file is kept.
  if (file_exists(destination)) {
    fs::remove(temp, ec);
  } else {
    fs::rename(temp, destination, ec);
  }
  if (ec) return base::err(AppError::io(ec));

  // Size and time come from the stored file, but the name and title are replaced with the book's
  // own, so the row shows the book's name rather than the hash file name.
  auto info = ZV_TRY(documents::file_stat(destination));
  info.file_name = book.file_name;
  info.title = book.title;

  auto db = ZV_TRY(lock_db(state));
  auto doc = ZV_TRY(documents::register_document(*db, info, hash));
  ZV_CHECK(documents::record_source(*db, doc.id, book.source_url, book.language));
  return documents::get_document(*db, doc.id);
}

AppResult<std::optional<Document>> find_document_by_source_url(AppState& state,
                                                               std::string_view url,
                                                               bool include_removed) {
  auto db = ZV_TRY(lock_db(state));
  auto id = ZV_TRY(documents::document_id_by_source_url(*db, url, include_removed));
  if (!id) return std::optional<Document>();
  auto doc = ZV_TRY(documents::get_document(*db, *id));
  // A copy whose file is gone is downloaded again.
  if (!file_exists(doc.file_path)) return std::optional<Document>();
  return std::optional<Document>(std::move(doc));
}

AppResult<std::optional<std::string>> find_document_by_hash(AppState& state, std::string_view hash,
                                                            bool include_removed) {
  auto db = ZV_TRY(lock_db(state));
  auto match = ZV_TRY(documents::document_by_hash(*db, hash, include_removed));
  if (!match || !file_exists(match->file_path)) return std::optional<std::string>();
  return std::optional<std::string>(match->id);
}

}  // namespace zorvane::discover
