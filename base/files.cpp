#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvane::base::files {

namespace fs = std::filesystem;

std::error_code create_private_directories(const fs::path& dir) {
  std::error_code ec;
  const fs::path parent = dir.lexically_normal().parent_path();
  if (!parent.empty() && parent != dir) fs::create_directories(parent, ec);
  if (ec) return ec;
  if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
    return {errno, std::system_category()};
  }
  if (!fs::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code create_private_file(const fs::path& file) {
  int fd = -1;
  do {
    // Only when missing: closing a descriptor of a file this process already has open would
    // drop the locks its other descriptors hold (POSIX record locks), SQLite's among them.
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno == EEXIST ? std::error_code() : std::error_code(errno, std::system_category());
  }
  ::close(fd);
  return {};
}

}  // namespace zorvane::base::files
