/*
 * Declares the discovery entry points and the two request records that the command layer reads
 * from JSON before calling the download functions. The default DownloadLimits apply when a caller
 * passes none.
 */
#pragma once
// The book flows behind the finder and the starter shelves: search with the library's
// copies marked, and the archive and starter downloads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ipc.hpp"
#include "native/core/app_handle.hpp"
#include "native/discover/archive.hpp"
#include "native/discover/downloads.hpp"
#include "native/documents/download.hpp"

namespace zorvane::discover {

// base is the archive's root URL, passed in so tests can point it at a fake server.
AppResult<BookSearchResults> search_books(AppState& state, std::string_view base,
                                          const BookSearch& search);

// language may be absent or null in the request; only title and id are required.
struct BookDownload {
  std::string id;
  std::string title;
  std::optional<std::string> language;
};

// Every field is required; sha256 is checked against the downloaded bytes.
struct StarterDownload {
  std::string id;
  std::string language;
  std::string title;
  std::string sha256;
};

// Label passed to the stream download for starter books.
inline constexpr std::string_view kStarterLabel = "Zorvane";

// Each reader returns a readable error string instead of the record when a field is missing or has
// the wrong type.
base::Result<BookDownload, std::string> read_book_download(const base::Json& value);
base::Result<StarterDownload, std::string> read_starter_download(const base::Json& value);

// Returns the existing copy when one matches, otherwise a newly registered document; on_event
// receives progress messages.
AppResult<documents::Document> download_archive_book(AppState& state, std::string_view base,
                                                     const BookDownload& book,
                                                     std::shared_ptr<base::ipc::Channel> on_event,
                                                     const documents::DownloadLimits& limits = {});

// Looks up an existing copy by hash before downloading.
AppResult<documents::Document> download_starter_flow(AppState& state, const StarterDownload& book,
                                                     std::shared_ptr<base::ipc::Channel> on_event,
                                                     const documents::DownloadLimits& limits = {});

}  // namespace zorvane::discover
