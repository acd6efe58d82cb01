#pragma once
// The library's operations on books with the app state: opening a file as a book,
// reopening one, the list and its changes, a book's bytes, the open book kept in the
// settings and the {document, progress} answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ipc.hpp"
#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"
#include "native/documents/document.hpp"
#include "native/documents/meta_update.hpp"
#include "native/documents/progress.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::documents {

inline constexpr std::string_view kThumbnailRefused =
    "thumbnail must be an image data URL under 512 KB";

struct OpenedDocument {
  Document document;
  std::optional<ReadingProgress> progress;
};

// A book of the list as compact JSON text: its document members, then progress (or null) and
// thumbnail (or null), then fileMissing in a tail of its own (the file is looked at after the
// rows are read).
void write_listed_document_head(const Document& document,
                                const std::optional<ReadingProgress>& progress,
                                const std::optional<std::string>& thumbnail, std::string& out);
void write_listed_document_tail(bool file_missing, std::string& out);

// Opens a path or a file: URL as a book: a known file (same path, size and
// modification time) is touched; a new or changed one is hashed, copied into the
// library when the settings ask for it, and registered. The book becomes the open one.
AppResult<OpenedDocument> open_document(AppHandle& app, AppState& state, const std::string& given);

// The known book again, when its file is still there.
AppResult<OpenedDocument> reopen_document(AppState& state, std::string_view id);

// The book open when the app last closed, when the settings ask to reopen it and
// it is still there; none otherwise.
AppResult<std::optional<OpenedDocument>> last_document(AppState& state);

// The books not removed as a JSON array, written as the rows are read; each book's file is
// looked at once the database is free again. A stored position that cannot be read leaves that
// one book without it instead of failing the list.
AppResult<std::string> list_documents_text(AppState& state);

// The language of each book without a text layer, most recently opened first (null where
// none is known): what the recogniser should be ready to read.
AppResult<std::vector<std::optional<std::string>>> scanned_book_languages(AppState& state);

// Hides the book from the list and forgets it as the open one.
AppResult<void> remove_document(AppState& state, std::string_view id);

// Stores the cover: an image data URL of at most 512 KB, else refused.
AppResult<void> save_thumbnail(AppState& state, std::string_view id, std::string_view data_url);

// Applies the update and answers the book as stored.
AppResult<Document> update_document_meta(AppState& state, const DocumentMetaUpdate& update);

// The book's file, read on the blocking pool.
AppResult<base::ipc::RawBytes> read_document_bytes(AppHandle& app, AppState& state,
                                                   std::string_view id);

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
