#pragma once
// Folders and files that hold the reader's own data: private to the user from the moment
// they exist.
#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace zorvane::base::files {

inline constexpr ::mode_t kPrivateDirMode = 0700;
inline constexpr ::mode_t kPrivateFileMode = 0600;

// Creates `dir` with mode 0700 (and its missing parents with the usual mode). A folder that
// already exists is left as it is.
std::error_code create_private_directories(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 when it does not exist; an existing file is not touched.
std::error_code create_private_file(const std::filesystem::path& file);

}  // namespace zorvane::base::files
