#pragma once
// Switching sync of one book on (another device must exist; the PDF goes up, the
// book's records are queued and a pass runs) or off (this device only).
#include <string_view>

#include <optional>

#include "native/app_base/error.hpp"
#include "native/documents/document.hpp"
#include "native/sync/sync_pass.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::sync {

struct BookSyncResult {
  documents::Document document;
  std::optional<SyncReport> report;  // the pass run when sync went on
};

AppResult<BookSyncResult> set_book_sync(AppState& state, std::string_view id, bool enabled);

}  // namespace zorvane::sync
