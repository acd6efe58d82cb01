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

AppError not_a_pdf();
AppError too_large(std::uint64_t max_bytes);
// A request that failed in transport, in the words the user sees for the source `label`.
AppError request_failure(const base::http::Error& error, std::string_view label);
// {"type":"progress","received":…,"total":…}
base::OrderedJson book_progress_event(std::uint64_t received, std::optional<std::uint64_t> total);

// The finished temporary file in the library folder; removed on every failure.
AppResult<std::filesystem::path> stream_download(const DownloadJob& job);

}  // namespace zorvane::documents
