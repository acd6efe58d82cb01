#pragma once
// Unpacks an update archive (gzip-compressed tar) into a folder, refusing any
// entry that would land outside it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zorvane::shell::updater {

// `dest` must exist. Refuses absolute names, ".." components, links that leave
// `dest`, and entries other than files, folders and links; the reason on failure.
base::Result<void, std::string> unpack_tar_gz(std::string_view archive,
                                              const std::filesystem::path& dest);

}  // namespace zorvane::shell::updater
