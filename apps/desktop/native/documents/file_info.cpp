#include "native/documents/file_info.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace zorvane::documents {
namespace {

constexpr std::string_view kTarget = "zorvane_lib::documents";
constexpr std::size_t kHashChunk = 262'144;

using base::files::Fd;

}  // namespace

AppError os_error(int e) { return AppError::io(std::error_code(e, std::system_category())); }

AppResult<void> check_no_nul(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return base::err(AppError::io("file name contained an unexpected NUL byte"));
  }
  return {};
}

std::string lossy_text(std::string_view bytes) {
  if (base::text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    base::text::append_utf8(out, base::text::decode_utf8(bytes, pos));
  }
  return out;
}

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return name;
}

std::optional<std::string_view> extension_of(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

bool has_pdf_extension(std::string_view file_name) {
  const auto ext = extension_of(file_name);
  return ext && base::text::to_lower_ascii(*ext) == "pdf";
}

std::string derive_title(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  std::string stem(dot == std::string_view::npos || dot == 0 ? file_name
                                                             : file_name.substr(0, dot));
  for (char& c : stem) {
    if (c == '_' || c == '-') c = ' ';
  }
  const std::string_view trimmed = base::text::trim(stem);
  return trimmed.empty() ? std::string(file_name) : std::string(trimmed);
}

AppResult<FileInfo> file_stat(const std::filesystem::path& path) {
  ZV_CHECK(check_no_nul(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::err(os_error(errno));
  if (!S_ISREG(st.st_mode)) return base::err(AppError::not_found(lossy_text(path.native())));

  FileInfo info;
  info.path = path;
  info.size = static_cast<std::uint64_t>(st.st_size);
  // A time before the epoch (or an invalid one) reads as unknown.
  if (st.st_mtim.tv_sec >= 0 && st.st_mtim.tv_nsec >= 0 && st.st_mtim.tv_nsec < 1'000'000'000) {
    info.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  }
  info.file_name = lossy_text(last_component(path.native()));
  info.title = derive_title(info.file_name);
  return info;
}

AppResult<std::string> hash_file(const std::filesystem::path& path) {
  ZV_CHECK(check_no_nul(path));
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return base::err(os_error(errno));
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::vector<char> buffer(kHashChunk);
  base::Sha256 sha;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;  // a signal, not a failed read
      return base::err(os_error(errno));
    }
    if (n == 0) break;
    sha.update(buffer.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  ZV_DEBUG(kTarget, "file hashed", {base::log::path("path", path), base::log::num("bytes", total)});
  return sha.hex_digest();
}

bool file_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

namespace {

// Below this many books a folder is not worth listing.
constexpr std::size_t kListedFolderBooks = 16;
// Looking one file up costs about as much as listing six entries of its folder; a folder's
// size gives at least 20 bytes to an entry on the common file systems.
constexpr std::size_t kEntriesPerLookup = 6;
constexpr off_t kFolderBytesPerEntry = 20;

// A path's folder and last name, split at its last slash; none for a path whose name alone
// cannot be found in a listing (no slash, a trailing slash, ".", "..", a NUL byte).
std::optional<std::pair<std::string_view, std::string_view>> folder_and_name(
    std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.find('\0') != std::string_view::npos) return {};
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  return std::pair(slash == 0 ? std::string_view("/") : path.substr(0, slash), name);
}

struct Member {
  std::string_view name;
  std::size_t index;
};

}  // namespace

void list_folder(const std::string& folder, std::size_t wanted, const FolderEntry& entry) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // A folder that is not searchable is not listed: a lookup in it would fail.
  struct stat st {};
  if (::fstat(fd, &st) != 0 ||
      st.st_size / kFolderBytesPerEntry > static_cast<off_t>(wanted * kEntriesPerLookup) ||
      ::faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
    ::close(fd);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* found = ::readdir(dir)) {
    entry(found->d_name, found->d_type != DT_LNK && found->d_type != DT_UNKNOWN);
  }
  ::closedir(dir);
}

std::vector<bool> files_exist(const std::vector<std::string>& paths, const FolderLister& list) {
  std::vector<bool> exists(paths.size(), false);
  std::unordered_map<std::string_view, std::vector<Member>> folders;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (const auto split = folder_and_name(paths[i])) {
      folders[split->first].push_back({split->second, i});
    } else {
      exists[i] = file_exists(paths[i]);
    }
  }
  for (auto& [folder, members] : folders) {
    if (members.size() >= kListedFolderBooks) {
      // A name given twice is in it twice.
      std::unordered_multimap<std::string_view, std::size_t> table;
      table.reserve(members.size());
      for (const auto& m : members) table.emplace(m.name, m.index);
      list(std::string(folder), members.size(), [&](std::string_view name, bool plain) {
        if (!plain) return;
        const auto [first, last] = table.equal_range(name);
        for (auto it = first; it != last; ++it) exists[it->second] = true;
      });
    }
    // What the listing vouched for costs nothing more; every other name is looked up.
    for (const auto& m : members) {
      if (!exists[m.index]) exists[m.index] = file_exists(paths[m.index]);
    }
  }
  return exists;
}

AppResult<base::ipc::RawBytes> read_whole_file(const std::filesystem::path& path) {
  ZV_CHECK(check_no_nul(path));
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return base::err(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::err(os_error(errno));
  base::ipc::RawBytes bytes(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0));
  std::size_t filled = 0;
  for (;;) {
    // The size is a hint: a file that grows or shrinks meanwhile is read to its end. Once the
    // buffer is full, a small read tells whether anything follows: growing the buffer at once
    // would copy the whole file into one twice its size for nothing in the usual case.
    std::uint8_t probe[16384];
    const bool full = filled == bytes.size();
    const ssize_t n = full ? ::read(fd.get(), probe, sizeof probe)
                           : ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::err(os_error(errno));
    }
    if (n == 0) break;
    if (full) bytes.insert(bytes.end(), probe, probe + n);
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace zorvane::documents
