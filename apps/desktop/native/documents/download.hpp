#pragma once
// One book PDF streamed into a temporary file in the library folder, under the
// caller's limits: what book downloads from any source share.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/ipc.hpp"
#include "native/app_base/error.hpp"
#include "native/core/state.hpp"

namespace zorvane::documents {

inline constexpr std::uint64_t kMaxDownloadBytes = 209'715'200;
inline constexpr std::chrono::milliseconds kDownloadStallTimeout = std::chrono::seconds(45);
inline constexpr std::uint64_t kProgressStepMin = 65'536;
inline constexpr std::uint64_t kProgressStepUnsized = 262'144;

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
  bool follow_redirects = true;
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

// Every way a download can end without its file, for callers that must tell a failure a
// later try may mend from one it never will (a synced book is given up on the second kind).
enum class DownloadFailure : std::uint8_t {
  BadUrl,       // not an http or https link
  Transport,    // no connection, or the answer broke off or made no sense
  Stalled,      // no answer, or no new piece, within the time limit
  Refused,      // 401, 403
  Gone,         // 404, 410
  OtherStatus,  // any other status outside 200 to 299
  TooLarge,     // announced or received past the size limit
  NotAPdf,      // the body does not start with "%PDF-"
  Cancelled,
  Disk,  // the library folder, the temporary file or a write
};

struct DownloadError {
  DownloadFailure why;
  AppError error;
  // For callers to whom only the error matters.
  operator AppError() && { return std::move(error); }  // NOLINT(google-explicit-constructor)
};

// A finished download: its temporary file in the library folder and the SHA-256 of the bytes
// received. The file holds a lock until this goes, so another process's start-up clean-up
// leaves it alone while the caller checks it and moves it into place (or removes it).
class DownloadedFile {
 public:
  DownloadedFile(std::filesystem::path path, std::string sha256, int lock_fd)
      : path_(std::move(path)), sha256_(std::move(sha256)), lock_fd_(lock_fd) {}
  ~DownloadedFile();
  DownloadedFile(DownloadedFile&& other) noexcept;
  DownloadedFile& operator=(DownloadedFile&&) = delete;
  DownloadedFile(const DownloadedFile&) = delete;
  DownloadedFile& operator=(const DownloadedFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Lower-case hex.
  const std::string& sha256() const { return sha256_; }

 private:
  std::filesystem::path path_;
  std::string sha256_;
  int lock_fd_;
};

AppError not_a_pdf();
AppError too_large(std::uint64_t max_bytes);
// A request that failed in transport, in the words the user sees for the source `label`.
AppError request_failure(const base::http::Error& error, std::string_view label);
// {"type":"progress","received":…,"total":…}
base::OrderedJson book_progress_event(std::uint64_t received, std::optional<std::uint64_t> total);

// The finished temporary file in the library folder; removed on every failure.
base::Result<DownloadedFile, DownloadError> stream_download(const DownloadJob& job);

// Removes the temporary files of downloads that were killed (".download-{uuid}.part" in
// `library_dir`) that no running download holds. Gives how many went.
std::size_t remove_interrupted_downloads(const std::filesystem::path& library_dir);

}  // namespace zorvane::documents
