#pragma once
// Copies of imported books in the library folder, named by content hash.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "native/app_base/error.hpp"

namespace zorvane::documents {

// Copies `source` to library_dir/{hash}.{lower-cased extension, "pdf" when
// none} and answers that path. The data goes to a temporary file in the same
// folder, is flushed and then renamed into place, so a crash never leaves a
// partial copy under the final name; an existing target is reused only when
// its size equals the source's. A copy-on-write clone where the file system
// allows it, a plain copy of the data and permission bits otherwise.
AppResult<std::filesystem::path> copy_into_library(const std::filesystem::path& source,
                                                   const std::filesystem::path& library_dir,
                                                   std::string_view file_hash);

// Removes the temporary files that copies into `library_dir` left when they were interrupted
// (the process killed mid-copy), and only those: hidden files named like a copy's temporary
// that no running copy holds. Gives how many went; a folder that cannot be read gives 0.
std::size_t remove_interrupted_copies(const std::filesystem::path& library_dir);

// Removes the regular files of `dir` whose names `is_leftover` accepts and that no process
// holds a lock on, never through a link. Gives how many went; a folder that cannot be read
// gives 0.
std::size_t remove_unheld_files(const std::filesystem::path& dir,
                                bool (*is_leftover)(std::string_view name));

// Whether `path` lies inside `folder`, comparing the paths component by component
// (lexically; no links are followed).
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace zorvane::documents
