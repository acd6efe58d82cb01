#pragma once
// What the library knows of a file before it is a book: its status, its derived
// title and its content hash.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ipc.hpp"
#include "native/app_base/error.hpp"

namespace zorvane::documents {

struct FileInfo {
  std::filesystem::path path;  // as examined
  std::string file_name;       // last component, invalid UTF-8 replaced by U+FFFD
  std::string title;
  std::uint64_t size = 0;      // bytes
  std::uint64_t modified = 0;  // ms since 1970-01-01 UTC; 0 when unknown or earlier
};

// An Io error for the errno value `e`.
AppError os_error(int e);

// Follows symbolic links. Io when the path cannot be examined, NotFound (the
// path) when it is not a regular file.
AppResult<FileInfo> file_stat(const std::filesystem::path& path);

// Lower-case hex SHA-256 of the whole file, streamed through one 256 KiB
// buffer. Blocks: callers run it on the runtime's blocking pool.
AppResult<std::string> hash_file(const std::filesystem::path& path);

// The last component of a path ("" when it has none), trailing slashes ignored.
std::string_view last_component(std::string_view path);
// The stem with "_" and "-" turned into blanks and trimmed; the file name when
// that leaves nothing.
std::string derive_title(std::string_view file_name);
// True when the name ends in "." and "pdf" in any ASCII case; a name whose
// only full stop is its first character has no extension.
bool has_pdf_extension(std::string_view file_name);
// The extension after the last full stop, as above; nullopt when none.
std::optional<std::string_view> extension_of(std::string_view file_name);

// Bytes as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// Paths reach system calls as C strings: an embedded NUL would silently cut them.
AppResult<void> check_no_nul(const std::filesystem::path& path);

// Whether the file system can give the path's status (links followed).
bool file_exists(const std::string& path);

// One listing of a folder for files_exist: hands `entry` each name, with whether the entry is
// the file itself (neither a link nor of unknown type). It may list nothing (a folder it cannot
// read, or one whose other entries cost more than looking `wanted` names up) or stop early.
using FolderEntry = std::function<void(std::string_view name, bool plain)>;
using FolderLister =
    std::function<void(const std::string& folder, std::size_t wanted, const FolderEntry& entry)>;

// The folder as the file system lists it.
void list_folder(const std::string& folder, std::size_t wanted, const FolderEntry& entry);

// file_exists of each path, in order. A folder that holds many of them and not many more is
// listed once instead of looking each up: a library of thousands of books in one folder. A
// name the listing does not show as a plain entry is still looked up: a file system that
// ignores case lists a name as it was created, which need not be as the path spells it.
std::vector<bool> files_exist(const std::vector<std::string>& paths,
                              const FolderLister& list = list_folder);

// The whole file. Blocks: callers run it on the runtime's blocking pool.
AppResult<base::ipc::RawBytes> read_whole_file(const std::filesystem::path& path);

}  // namespace zorvane::documents
