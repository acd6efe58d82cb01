#include "native/documents/library_copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "native/documents/file_info.hpp"

namespace zorvane::documents {
namespace {

using base::files::Fd;

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// A copy's temporary: "." + the final name + "." + mkostemp's six letters and digits, where the
// final name is the 64-digit hash, ".", and an extension without full stops.
constexpr std::string_view kTempLetters = ".XXXXXX";
constexpr std::size_t kHashDigits = 64;

std::string temp_template_for(std::string_view final_name) {
  return "." + std::string(final_name) + std::string(kTempLetters);
}

bool is_copy_temp_name(std::string_view name) {
  const std::size_t fixed = 1 + kHashDigits + 1 + kTempLetters.size();
  if (name.size() < fixed || name.front() != '.') return false;
  const std::string_view hash = name.substr(1, kHashDigits);
  const auto lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (!std::all_of(hash.begin(), hash.end(), lower_hex) || name[1 + kHashDigits] != '.') {
    return false;
  }
  const std::string_view ext = name.substr(2 + kHashDigits, name.size() - fixed);  // may be empty
  if (ext.find('.') != std::string_view::npos) return false;
  const std::string_view unique = name.substr(name.size() - kTempLetters.size());
  return unique.front() == '.' && std::all_of(unique.begin() + 1, unique.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0;
         });
}

AppResult<void> plain_copy(int in, int out) {
  // copy_file_range lets the kernel (or a network file system) copy without
  // the data passing through here; fall back to read/write where it cannot.
  bool kernel_copy = true;
  for (;;) {
    if (kernel_copy) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
          errno != EPERM) {
        return base::err(os_error(errno));
      }
      kernel_copy = false;
      continue;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::err(os_error(errno));
      }
      if (n == 0) return {};
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          return base::err(os_error(errno));
        }
        done += w;
      }
    }
  }
}

}  // namespace

std::size_t remove_interrupted_copies(const std::filesystem::path& library_dir) {
  return remove_unheld_files(library_dir, is_copy_temp_name);
}

std::size_t remove_unheld_files(const std::filesystem::path& dir,
                                bool (*is_leftover)(std::string_view name)) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    if (!is_leftover(name)) continue;
    // Never through a link, and only what no running copy or download holds.
    Fd fd(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing-slash element of "dir/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

AppResult<std::filesystem::path> copy_into_library(const std::filesystem::path& source,
                                                   const std::filesystem::path& library_dir,
                                                   std::string_view file_hash) {
  ZV_CHECK(check_no_nul(source));
  ZV_CHECK(check_no_nul(library_dir));
  std::error_code ec;
  std::filesystem::create_directories(library_dir, ec);
  if (ec) return base::err(AppError::io(ec));

  const auto ext = extension_of(last_component(source.native()));
  const std::string name =
      std::string(file_hash) + "." + (ext ? base::text::to_lower_ascii(*ext) : "pdf");
  const std::filesystem::path target = library_dir / name;

  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return base::err(os_error(errno));
  struct stat src {};
  if (::fstat(in.get(), &src) != 0) return base::err(os_error(errno));
  if (!S_ISREG(src.st_mode)) return base::err(os_error(EINVAL));

  // A file of the source's size under this name is a finished copy of the same
  // content; anything else there is left by an interrupted copy and replaced.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      existing.st_size == src.st_size) {
    return target;
  }

  std::string temp_template = (library_dir / temp_template_for(name)).string();
  Fd out(::mkostemp(temp_template.data(), O_CLOEXEC));
  if (out.get() < 0) return base::err(os_error(errno));
  TempFile temp(temp_template);
  // Held until the rename (through a second descriptor of the same open file, which outlives
  // the close below): another process's start-up clean-up leaves a locked temporary alone.
  if (::flock(out.get(), LOCK_EX) != 0) return base::err(os_error(errno));
  Fd held(::dup(out.get()));
  if (held.get() < 0) return base::err(os_error(errno));

  if (::ioctl(out.get(), FICLONE, in.get()) != 0) {
    ZV_CHECK(plain_copy(in.get(), out.get()));
  }
  if (::fchmod(out.get(), src.st_mode & 0777) != 0) return base::err(os_error(errno));
  if (::fsync(out.get()) != 0) return base::err(os_error(errno));
  if (out.close() != 0) return base::err(os_error(errno));
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return base::err(os_error(errno));
  temp.keep();

  // Make the new name itself durable; the copy is already complete without it.
  Fd dir(::open(library_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return target;
}

}  // namespace zorvane::documents
