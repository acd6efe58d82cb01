/*
 * Implements book search and the two download flows, which share one pattern: check the id, look
 * for a copy already in the library and only touch it if found, otherwise claim a download slot,
 * stream the file into the library directory, describe it as a DownloadedBook and register it.
 * Search fetches a page from the archive and marks each result with the id of a library copy found
 * by source URL. Archive books are matched by source URL and file name, and starter books by
 * content hash. Each download runs its body in a lambda, so the slot is released and the outcome
 * logged once on every return path.
 */
#include "native/discover/books.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "base/text.hpp"
#include "native/account/api.hpp"
#include "native/discover/packs.hpp"

namespace zorvane::discover {

namespace {

namespace fs = std::filesystem;
using documents::Document;

// Log target for both flows; the tests match this exact text in the captured log lines.
constexpr std::string_view kTarget = "zorvane_lib::commands::discover";

// Used when a copy already exists, so no transfer happens; the tests show a copy marked removed
// comes back with removed = 0. A failed database lock returns early through ZV_TRY.
AppResult<Document> touch(AppState& state, const std::string& id) {
  auto db = ZV_TRY(lock_db(state));
  return documents::touch_document(*db, id);
}

// Trims first, so an all-blank title becomes empty and callers fall back to another title; the
// tests expect a 400-character title with surrounding spaces to come back as 300 characters.
std::string cut_title(std::string_view title) {
  return base::text::truncate_chars(base::text::trim(title), kTitleMaxChars);
}

// Registers the finished file under the hash of its bytes; the temporary file goes on any
// failure.
AppResult<Document> check_and_register(AppState& state, const documents::DownloadedFile& file,
                                       const std::optional<std::string>& expected_hash,
                                       const DownloadedBook& book) {
  // The error_code overload keeps a failed delete from throwing, so the original error is the one
  // returned.
  auto remove_temp = [&] {
    std::error_code ec;
    fs::remove(file.path(), ec);
  };
  // Compared exactly, so the caller must pass the expected hash already trimmed and lowercased;
  // the archive flow passes nullopt and skips this check.
  if (expected_hash && file.sha256() != *expected_hash) {
    remove_temp();
    return base::err(AppError::source("The book didn't download properly. Try again."));
  }
  // The tests expect the stored path to be the library directory plus the hash and ".pdf", and no
  // ".part" file left over on success or failure.
  auto doc = register_downloaded_book(state, state.library_dir, file.path(), file.sha256(), book);
  if (!doc) remove_temp();
  return doc;
}

// A success logs the document id; a failure logs only the error kind, not its message.
void log_outcome(const AppResult<Document>& result, std::string_view done,
                 std::string_view failed) {
  if (result) {
    ZV_INFO(kTarget, std::string(done), {base::log::text("document", result->id)});
  } else {
    ZV_WARN(kTarget, std::string(failed),
            {base::log::text("kind", app_error_kind(result.error()))});
  }
}

}  // namespace

// Fields are read by their index in the name list, so the order of reads must match it; finish
// returns an error string if any required field is missing, which the tests see as a refused call
// when title is absent.
base::Result<BookDownload, std::string> read_book_download(const base::Json& value) {
  base::RecordReader r(value, "BookDownload", {"id", "title", "language"},
                       base::RecordReader::Form::ObjectOnly);
  BookDownload book;
  book.id = r.string(0);
  book.title = r.string(1);
  book.language = r.optional_string(2);
  return r.finish(std::move(book));
}

base::Result<StarterDownload, std::string> read_starter_download(const base::Json& value) {
  base::RecordReader r(value, "StarterDownload", {"id", "language", "title", "sha256"},
                       base::RecordReader::Form::ObjectOnly);
  StarterDownload book;
  book.id = r.string(0);
  book.language = r.string(1);
  book.title = r.string(2);
  book.sha256 = r.string(3);
  return r.finish(std::move(book));
}

// Any failed lookup aborts the whole search through ZV_TRY rather than leaving one result
// unmarked. The tests show that removed copies and copies whose file is gone are not marked.
AppResult<BookSearchResults> search_books(AppState& state, std::string_view base,
                                          const BookSearch& search) {
  auto results = ZV_TRY(fetch_archive_search(*state.http_client, base, search));
  for (auto& r : results.results) {
    auto doc = ZV_TRY(find_document_by_source_url(state, r.source_url, false));
    // A copy is marked unless its page count is known and at most 2: 350 pages is marked, 2 is
    // not, and an unknown count is marked.
    if (doc && !(doc->page_count && *doc->page_count <= 2)) r.document_id = doc->id;
  }
  return results;
}

AppResult<Document> download_archive_book(AppState& state, std::string_view base,
                                          const BookDownload& book,
                                          std::shared_ptr<base::ipc::Channel> on_event,
                                          const documents::DownloadLimits& limits) {
  // Checked before any network request; the tests expect ids such as "a b", "a/b" or 201
  // characters to send no metadata request.
  if (!is_archive_identifier(book.id))
    return base::err(AppError::not_found(fmt::format("book {}", book.id)));
  // The source URL is the key that links this book to an existing library copy.
  const std::string source_url = archive_source_url(base, book.id);
  auto copy = ZV_TRY(find_document_by_source_url(state, source_url, true));

  std::optional<ArchivePdf> pdf;
  // An existing copy is kept when the item lookup fails or still names the same file; only a
  // different file name leads to a new transfer, which reuses the metadata fetched here.
  if (copy) {
    auto current = fetch_archive_item_pdf(base, book.id, *state.http_client);
    if (!current || current->name == copy->file_name) return touch(state, copy->id);
    pdf = std::move(*current);
  }

  // Keyed by book id, so a second download of the same book is refused while this one runs; the
  // returned token lets a cancel command stop the transfer.
  auto cancel = ZV_TRY(claim_download_slot(state, book.id));
  // Every early return, including those from ZV_TRY, comes back through the lines after the call,
  // so the slot is always released and logged.
  auto flow = [&]() -> AppResult<Document> {
    if (!pdf) pdf = ZV_TRY(fetch_archive_item_pdf(base, book.id, *state.http_client));
    // An oversized item fails before any file request; an item of unknown size is left to the
    // limits passed to the stream.
    if (pdf->size && *pdf->size > limits.max_bytes)
      return base::err(documents::too_large(limits.max_bytes));
    const documents::DownloadedFile file = ZV_TRY(documents::stream_download(documents::DownloadJob{
        *state.http_client, pdf->url, state.library_dir, std::string(kArchiveLabel), limits, cancel,
        on_event, pdf->size, std::nullopt}));
    DownloadedBook downloaded;
    downloaded.title = cut_title(book.title);
    // A blank title falls back to the book id, so "   " gives "faust".
    if (downloaded.title.empty()) downloaded.title = book.id;
    downloaded.source_url = source_url;
    // The archive's file name is stored as given, slashes included, and is what later lookups
    // compare against.
    downloaded.file_name = pdf->name;
    // An empty language is dropped rather than stored, so it comes back as null.
    if (book.language && !book.language->empty()) downloaded.language = book.language;
    return check_and_register(state, file, std::nullopt, downloaded);
  };
  auto result = flow();
  release_download_slot(state, book.id);
  log_outcome(result, "book downloaded", "book download failed");
  return result;
}

AppResult<Document> download_starter_flow(AppState& state, const StarterDownload& book,
                                          std::shared_ptr<base::ipc::Channel> on_event,
                                          const documents::DownloadLimits& limits) {
  // Normalized before any lookup, so " ABC…\n" and "abc…" find the same copy.
  const std::string expected = base::text::to_lower_ascii(base::text::trim(book.sha256));
  if (!is_starter_book_id(book.id))
    return base::err(AppError::not_found(fmt::format("starter book {}", book.id)));

  // A match by hash returns before any request to the server.
  auto found = ZV_TRY(find_document_by_hash(state, expected, true));
  if (found) return touch(state, *found);

  // The prefix keeps a starter id from sharing a slot with an archive id of the same text.
  const std::string key = fmt::format("starter:{}", book.id);
  auto cancel = ZV_TRY(claim_download_slot(state, key));
  auto flow = [&]() -> AppResult<Document> {
    const documents::DownloadedFile file = ZV_TRY(documents::stream_download(documents::DownloadJob{
        *state.http_client,
        fmt::format("{}/v1/starter-books/{}.pdf", account::api_base_url(), book.id),
        state.library_dir, std::string(kStarterLabel), limits, cancel, on_event, std::nullopt,
        std::nullopt}));
    DownloadedBook downloaded;
    downloaded.title = cut_title(book.title);
    // The file name is derived from the title after this fallback, giving "Starter book.pdf".
    if (downloaded.title.empty()) downloaded.title = "Starter book";
    downloaded.source_url = fmt::format("zorvane:starter-book/{}", book.id);
    downloaded.file_name = fmt::format("{}.pdf", downloaded.title);
    // Trimmed here, so a language of only spaces is left unset.
    if (auto language = base::text::trim(book.language); !language.empty())
      downloaded.language = std::string(language);
    // A hash mismatch removes the temporary file and returns a source error.
    return check_and_register(state, file, expected, downloaded);
  };
  auto result = flow();
  release_download_slot(state, key);
  log_outcome(result, "starter book downloaded", "starter book download failed");
  return result;
}

}  // namespace zorvane::discover
