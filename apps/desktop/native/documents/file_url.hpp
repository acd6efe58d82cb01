#pragma once
// file: URLs handed over by the desktop or the front end.
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::documents {

// The local path a file URL names: the host empty or "localhost", the path
// percent-decoded with its dot segments resolved, query and fragment dropped.
// nullopt for any other URL, and for one with an escaped separator ("%2F"). The
// decoded bytes may not be UTF-8.
std::optional<std::string> file_url_to_path(std::string_view url);

}  // namespace zorvane::documents
