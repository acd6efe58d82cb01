/*
 * Streams one HTTP or HTTPS download into a hidden ".download-{uuid}.part" file in the library
 * folder, hashing it and checking its size and PDF head as it arrives. stream_download builds the
 * request and hands the client two callbacks bound to one Transfer. on_head runs first and creates
 * and locks the file. on_chunk runs for each piece of the body. finish then turns the recorded
 * failure, the transport result or the complete file into the outcome. The TempDownloadFile inside
 * Transfer removes the file on every path except success, where take_kept_file disarms it and a
 * dup'd descriptor carries the flock into the returned DownloadedFile.
 */
#include "native/documents/download.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/crypto.hpp"
#include "base/ids.hpp"
#include "native/documents/library_copy.hpp"

namespace zorvane::documents {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPdfHead = "%PDF-";
constexpr std::string_view kTempPrefix = ".download-";
constexpr std::string_view kTempSuffix = ".part";

// Reads errno when it is called, so it must be called right after the failing system call, before
// anything else can change errno.
AppError errno_error() { return AppError::io(std::error_code(errno, std::generic_category())); }

// ".download-" + a lower-case hyphenated version-4 UUID + ".part".
bool is_download_temp_name(std::string_view name) {
  // The expected length is 10 + 36 + 5 = 51. Within the 36 characters, dashes must be at 8, 13, 18
  // and 23, and every other position must be a lower-case hex digit. No other digit is checked.
  constexpr std::size_t kUuid = 36;
  if (name.size() != kTempPrefix.size() + kUuid + kTempSuffix.size() ||
      !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) {
    return false;
  }
  const std::string_view uuid = name.substr(kTempPrefix.size(), kUuid);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void send_progress(const std::shared_ptr<base::ipc::Channel>& channel, std::uint64_t received,
                   std::optional<std::uint64_t> total) {
  // A download with no channel sends no progress at all.
  if (!channel) return;
  try {
    // The bool returned by send is ignored, as is any exception, so a broken channel only loses
    // messages.
    channel->send(book_progress_event(received, total));
  } catch (...) {
    // A failed progress send never fails the download.
  }
}

// 401 and 403 become Refused, 404 and 410 become Gone, and every other status becomes OtherStatus,
// with the number shown to the user, e.g. "(503)".
DownloadError status_failure(int status, std::string_view label) {
  if (status == 401 || status == 403)
    return {DownloadFailure::Refused,
            AppError::unsupported(fmt::format("{} doesn't allow downloading this book.", label))};
  if (status == 404 || status == 410)
    return {DownloadFailure::Gone, AppError::not_found("This book's PDF is no longer available.")};
  return {
      DownloadFailure::OtherStatus,
      AppError::source(fmt::format("The download failed ({}). Try again in a moment.", status))};
}

AppError stalled(std::string_view label) {
  return AppError::source(fmt::format("The download from {} stalled. Try again.", label));
}

DownloadError disk_failure() { return {DownloadFailure::Disk, errno_error()}; }

// Only the first header named exactly "content-length" is used, and the name is matched in lower
// case only. A value that is empty, longer than 20 characters or not made only of digits gives no
// length, so the download runs as unsized.
std::optional<std::uint64_t> content_length(const base::http::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    if (value.empty() || value.size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Stops before n * 10 + digit could pass UINT64_MAX. For "1025" the loop builds 1, 10, 102,
      // 1025.
      if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
      n = n * 10 + digit;
    }
    return n;
  }
  return std::nullopt;
}

// The body as it arrives: head check, size count, write, progress, in that order.
class Transfer {
 public:
  explicit Transfer(const DownloadJob& job) : job_(job) {}

  bool on_head(int status, const base::http::Headers& headers) {
    // A non-2xx status fails before any folder or file is made, so refused or missing books leave
    // nothing behind.
    if (status < 200 || status > 299) return fail(status_failure(status, job_.label));
    announced_ = content_length(headers);
    // An announced length over the limit is refused before the folder exists: 1025 against 1024
    // fails, while exactly 1024 passes.
    if (announced_ && *announced_ > job_.limits.max_bytes)
      return fail({DownloadFailure::TooLarge, too_large(job_.limits.max_bytes)});
    std::error_code ec;
    fs::create_directories(job_.library_dir, ec);
    if (ec) return fail({DownloadFailure::Disk, AppError::io(ec)});
    // A fresh UUID per download keeps concurrent downloads into the same folder from sharing a
    // file. From here on, the TempDownloadFile removes the file if the transfer does not succeed.
    temp_.emplace(job_.library_dir /
                  fmt::format("{}{}{}", kTempPrefix, base::uuid_v4(), kTempSuffix));
    fd_ = ::open(temp_->path()->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail(disk_failure());
    // Held while the file exists under its temporary name: another process's start-up
    // clean-up removes only the partial files that no running download holds.
    if (::flock(fd_, LOCK_EX) != 0) return fail(disk_failure());
    // The first progress message always goes before the cancellation check, so a download
    // cancelled beforehand still sends exactly one message.
    send_progress(job_.progress, 0, total());
    return not_cancelled();
  }

  bool on_chunk(std::string_view chunk) {
    // Collects the first five bytes across pieces of any size, so a head sent one byte at a time
    // is still judged whole. The comparison is made only once all five bytes are in.
    if (head_.size() < kPdfHead.size()) {
      head_.append(chunk.substr(0, std::min(kPdfHead.size() - head_.size(), chunk.size())));
      if (head_.size() == kPdfHead.size() && head_ != kPdfHead)
        return fail({DownloadFailure::NotAPdf, not_a_pdf()});
    }
    received_ += chunk.size();
    // The limit counts bytes received, not bytes announced, and uses >, so a body of exactly
    // max_bytes passes.
    if (received_ > job_.limits.max_bytes)
      return fail({DownloadFailure::TooLarge, too_large(job_.limits.max_bytes)});
    // Loops until the whole piece is written: write may take only part of it, and a call
    // interrupted by a signal is retried.
    for (std::string_view rest = chunk; !rest.empty();) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(disk_failure());
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    sha_.update(chunk);
    // With a length of 600,000, 600,000 / 100 = 6,000 is raised to 65,536. Without a length,
    // messages come every 262,144 bytes.
    const std::uint64_t step =
        announced_ ? std::max(*announced_ / 100, kProgressStepMin) : kProgressStepUnsized;
    if (received_ - reported_ >= step) {
      reported_ = received_;
      send_progress(job_.progress, received_, total());
    }
    return not_cancelled();
  }

  // After the transfer: the outcome, the kept file on success.
  base::Result<DownloadedFile, DownloadError> finish(
      const base::Result<base::http::Response, base::http::Error>& sent) {
    // A failure recorded by a callback comes first, because returning false ends the stream and
    // the transport result would then hide the real reason.
    if (failure_) return base::err(std::move(*failure_));
    if (!sent) {
      if (sent.error().kind == base::http::ErrorKind::Stalled)
        return base::err(DownloadError{DownloadFailure::Stalled, stalled(job_.label)});
      return base::err(
          DownloadError{DownloadFailure::Transport, request_failure(sent.error(), job_.label)});
    }
    // No temporary file means on_head never accepted the head, so the answer's status decides the
    // error.
    if (!temp_) return base::err(status_failure(sent->status, job_.label));
    // Catches bodies shorter than five bytes, such as "%PDF", which on_chunk never compared.
    if (head_ != kPdfHead) return base::err(DownloadError{DownloadFailure::NotAPdf, not_a_pdf()});
    // A second descriptor keeps the lock past the close, which reports a failed write-back.
    const int held = ::dup(fd_);
    if (held < 0) return base::err(disk_failure());
    DownloadedFile file(*temp_->path(), sha_.hex_digest(), held);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return base::err(disk_failure());
    // The final message reports the received count as the total when no length was announced,
    // replacing any expected_size shown until then.
    send_progress(job_.progress, received_, announced_.value_or(received_));
    // Disarms TempDownloadFile's removal. It comes after every check that can fail, so a failure
    // still removes the file.
    take_kept_file(*temp_);
    return file;
  }

  ~Transfer() {
    // Runs on every failure path. The temp_ member is destroyed after this body, so the descriptor
    // is closed before the file is removed.
    if (fd_ >= 0) ::close(fd_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

 private:
  // An announced length takes precedence over the caller's expected_size. With neither, progress
  // messages carry a null total.
  std::optional<std::uint64_t> total() const {
    return announced_ ? announced_ : job_.expected_size;
  }
  // Always returns false, so callbacks can write return fail(...) to stop the stream and record
  // the reason in one step.
  bool fail(DownloadError e) {
    failure_ = std::move(e);
    return false;
  }
  // Read once at the start of each wait for a piece of the body.
  bool not_cancelled() {
    if (job_.cancel && job_.cancel->cancelled())
      return fail({DownloadFailure::Cancelled, AppError::cancelled()});
    return true;
  }

  // A reference, so the Transfer must not outlive the job passed to stream_download.
  const DownloadJob& job_;
  std::optional<TempDownloadFile> temp_;
  int fd_ = -1;
  std::optional<std::uint64_t> announced_;
  std::string head_;
  std::uint64_t received_ = 0;
  std::uint64_t reported_ = 0;
  base::Sha256 sha_;
  std::optional<DownloadError> failure_;
};

}  // namespace

TempDownloadFile::~TempDownloadFile() {
  if (!path_) return;
  std::error_code ec;
  // Errors are dropped, so a file that is already gone does not throw from the destructor.
  fs::remove(*path_, ec);
}

DownloadedFile::~DownloadedFile() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

DownloadedFile::DownloadedFile(DownloadedFile&& other) noexcept
    : path_(std::move(other.path_)),
      sha256_(std::move(other.sha256_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)) {}

fs::path take_kept_file(TempDownloadFile& file) {
  fs::path path = std::move(*file.path_);
  // The optional is reset explicitly because a moved-from path can still hold a value, and the
  // destructor checks only whether it has one.
  file.path_.reset();
  return path;
}

AppError not_a_pdf() { return AppError::unsupported("That file isn't a PDF."); }

AppError too_large(std::uint64_t max_bytes) {
  // Whole MiB, rounded down: 209,715,200 shows as 200 and a 1024-byte test limit shows as 0.
  return AppError::unsupported(fmt::format(
      "This PDF is larger than {} MB, the most the app downloads.", max_bytes / 1'048'576));
}

base::OrderedJson book_progress_event(std::uint64_t received, std::optional<std::uint64_t> total) {
  base::OrderedJson event;
  event["type"] = "progress";
  event["received"] = received;
  event["total"] = total ? base::OrderedJson(*total) : base::OrderedJson(nullptr);
  return event;
}

AppError request_failure(const base::http::Error& error, std::string_view label) {
  using base::http::ErrorKind;
  // Connect, timeout and TLS errors read as unreachable. Every other transport error, such as an
  // answer cut short, reads as an improper answer.
  switch (error.kind) {
    case ErrorKind::Connect:
    case ErrorKind::Timeout:
    case ErrorKind::Tls:
      return AppError::source(
          fmt::format("Can't reach {}. Check your connection and try again.", label));
    default:
      return AppError::source(
          fmt::format("{} didn't answer properly. Try again in a moment.", label));
  }
}

base::Result<DownloadedFile, DownloadError> stream_download(const DownloadJob& job) {
  // Lower-case prefixes only. Any other scheme fails before a request or file is made.
  if (!job.url.starts_with("https://") && !job.url.starts_with("http://"))
    return base::err(
        DownloadError{DownloadFailure::BadUrl,
                      AppError::unsupported("Only http and https links can be downloaded.")});
  base::http::Request request;
  request.url = job.url;
  request.stall_timeout = job.limits.stall_timeout;
  request.follow_redirects = job.follow_redirects;
  if (job.access_token)
    request.headers.emplace_back("Authorization", "Bearer " + *job.access_token);
  Transfer transfer(job);
  // Both lambdas capture transfer by reference. finish reads its state right after stream returns.
  base::http::StreamHandler handler{
      [&](int status, const base::http::Headers& headers) {
        return transfer.on_head(status, headers);
      },
      [&](std::string_view chunk) { return transfer.on_chunk(chunk); }};
  auto sent = job.client.stream(request, handler);
  return transfer.finish(sent);
}

std::size_t remove_interrupted_downloads(const fs::path& library_dir) {
  // Only names that pass is_download_temp_name are candidates. Other files in the folder are never
  // touched.
  return remove_unheld_files(library_dir, is_download_temp_name);
}

}  // namespace zorvane::documents
