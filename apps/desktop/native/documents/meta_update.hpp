#pragma once
// What the front end learns of a book after parsing it, or a new title.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/app_base/error.hpp"
#include "native/database/sqlite.hpp"

namespace zorvane::documents {

struct DocumentMetaUpdate {
  std::string id;
  std::optional<std::string> title;  // null or absent: unchanged
  std::optional<std::uint32_t> page_count;
  // Three states: absent (unchanged), null (cleared), a text (stored as is).
  std::optional<std::optional<std::string>> source_language;
  std::optional<bool> has_text_layer;
};

// Unknown keys are skipped; the error is the complaint the shell quotes.
base::Result<DocumentMetaUpdate, std::string> read_document_meta_update_json(const base::Json& v);

// Runs the statement of each given field in order (title trimmed of white
// space) on a locked connection; the first failure ends the run and the
// statements before it stay applied. An id that names no book changes nothing.
AppResult<void> apply_document_meta_update(database::Connection& db,
                                           const DocumentMetaUpdate& update);

}  // namespace zorvane::documents
