#pragma once
// Where a downloaded book came from: its source address and language, and the lookups
// that find a book again by that address or by its content hash.
#include <optional>
#include <string>
#include <string_view>

#include "native/app_base/error.hpp"
#include "native/database/sqlite.hpp"

namespace zorvane::documents {

// The operations below run on a connection whose lock the caller holds.

// The book recorded with `url`: one not removed first, then the one opened last.
AppResult<std::optional<std::string>> document_id_by_source_url(database::Connection& db,
                                                                std::string_view url,
                                                                bool include_removed);

struct HashMatch {
  std::string id;
  std::string file_path;
};
// The first book with this file hash, exactly as given.
AppResult<std::optional<HashMatch>> document_by_hash(database::Connection& db,
                                                     std::string_view hash, bool include_removed);

// Records the source of book `id`, softly removes every other book from that source, and
// sets the language only where none is set. One statement after the other, no transaction:
// the first failure ends it and those before it stay applied.
AppResult<void> record_source(database::Connection& db, std::string_view id,
                              std::string_view source_url,
                              const std::optional<std::string>& language);

}  // namespace zorvane::documents
