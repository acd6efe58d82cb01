#pragma once
// What the opening commands share: the open book in the settings and the
// {document, progress} answer.
#include <optional>
#include <string>

#include "base/json_strict.hpp"
#include "native/documents/document.hpp"
#include "native/documents/progress.hpp"
#include "native/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::documents {

struct OpenedDocument {
  Document document;
  std::optional<ReadingProgress> progress;
};

// Records `id` (or none) as the settings' lastDocumentId. Loads, changes and
// stores under one hold of the database lock, so it never undoes a concurrent
// settings save.
AppResult<void> set_last_document(AppState& state, std::optional<std::string> id);

// {"document": …, "progress": … or null}, in that order.
base::OrderedJson write_opened_document_json(const Document& doc,
                                             const std::optional<ReadingProgress>& progress);
inline base::OrderedJson write_opened_document_json(const OpenedDocument& opened) {
  return write_opened_document_json(opened.document, opened.progress);
}

}  // namespace zorvane::documents
