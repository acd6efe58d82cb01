#pragma once
// What every book download shares: the slots of running downloads, the streaming of
// one PDF into a temporary file, the registration of the finished file, and the
// library lookups that keep a book from being downloaded twice.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/ipc.hpp"
#include "native/documents/document.hpp"
#include "native/error.hpp"
#include "native/state.hpp"

namespace zorvane::discover {

inline constexpr std::uint64_t kMaxDownloadBytes = 209'715'200;
inline constexpr std::chrono::milliseconds kDownloadStallTimeout = std::chrono::seconds(45);
inline constexpr std::uint64_t kProgressStepMin = 65'536;
inline constexpr std::uint64_t kProgressStepUnsized = 262'144;
inline constexpr std::size_t kTitleMaxChars = 300;

// The two limits a download runs under; tests shrink them.
struct DownloadLimits {
  std::chrono::milliseconds stall_timeout = kDownloadStallTimeout;
  std::uint64_t max_bytes = kMaxDownloadBytes;
};

struct DownloadJob {
  const base::http::Client& client;
  std::string url;
  std::filesystem::path library_dir;
  std::string label;  // the source's name in the failure messages
  DownloadLimits limits;
  CancelHandle cancel;
  std::shared_ptr<base::ipc::Channel> progress;  // none: no progress messages
  std::optional<std::uint64_t> expected_size;    // the total while none is announced
  std::optional<std::string> access_token;
};

// Removes the file it holds when it goes, unless the file was taken out.
class TempDownloadFile {
 public:
  explicit TempDownloadFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempDownloadFile();
  TempDownloadFile(const TempDownloadFile&) = delete;
  TempDownloadFile& operator=(const TempDownloadFile&) = delete;
  const std::optional<std::filesystem::path>& path() const { return path_; }
  friend std::filesystem::path take_kept_file(TempDownloadFile& file);

 private:
  std::optional<std::filesystem::path> path_;
};

struct DownloadedBook {
  std::string title;
  std::string source_url;
  std::string file_name;  // stored as the book's name only; the file is "{hash}.pdf"
  std::optional<std::string> language;
};

AppError not_a_pdf();
AppError too_large(std::uint64_t max_bytes);
// {"type":"progress","received":…,"total":…}
base::OrderedJson book_progress_event(std::uint64_t received, std::optional<std::uint64_t> total);

AppResult<CancelHandle> claim_download_slot(AppState& state, const std::string& key);
void release_download_slot(AppState& state, const std::string& key);
AppResult<void> cancel_book_download(AppState& state, const std::string& key);

// The finished temporary file in the library folder.
AppResult<std::filesystem::path> stream_download(const DownloadJob& job);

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
