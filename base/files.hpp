#pragma once
// Folders and files that hold the reader's own data: private to the user from the moment
// they exist. And the owner of an open file descriptor.
#include <sys/types.h>

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace zorvane::base::files {

inline constexpr ::mode_t kPrivateDirMode = 0700;
inline constexpr ::mode_t kPrivateFileMode = 0600;

// Creates `dir` with mode 0700 (and its missing parents with the usual mode). A folder that
// already exists is left as it is.
std::error_code create_private_directories(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 when it does not exist; an existing file is not touched.
std::error_code create_private_file(const std::filesystem::path& file);

// Owns a file descriptor: closed on every path out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closing can report a write-back failure of the data.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

}  // namespace zorvane::base::files
