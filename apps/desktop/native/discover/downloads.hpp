#pragma once
// What every book download from discovery shares: the slots of running downloads, the
// registration of the finished file, and the library lookups that keep a book from
// being downloaded twice. The streaming itself is documents/download.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "native/app_base/error.hpp"
#include "native/core/state.hpp"
#include "native/documents/document.hpp"

namespace zorvane::discover {

inline constexpr std::size_t kTitleMaxChars = 300;

struct DownloadedBook {
  std::string title;
  std::string source_url;
  std::string file_name;  // stored as the book's name only; the file is "{hash}.pdf"
  std::optional<std::string> language;
};

AppResult<CancelHandle> claim_download_slot(AppState& state, const std::string& key);
void release_download_slot(AppState& state, const std::string& key);
AppResult<void> cancel_book_download(AppState& state, const std::string& key);

AppResult<documents::Document> register_downloaded_book(AppState& state,
                                                        const std::filesystem::path& library_dir,
                                                        const std::filesystem::path& temp,
                                                        const std::string& hash,
                                                        const DownloadedBook& book);

AppResult<std::optional<documents::Document>> find_document_by_source_url(AppState& state,
                                                                          std::string_view url,
                                                                          bool include_removed);
AppResult<std::optional<std::string>> find_document_by_hash(AppState& state, std::string_view hash,
                                                            bool include_removed);

}  // namespace zorvane::discover
