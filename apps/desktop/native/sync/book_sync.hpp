#pragma once
// Switching sync of one book on (another device must exist; the PDF goes up, the
// book's records are queued and a pass runs) or off (this device only).
#include <string_view>

#include "native/app_handle.hpp"
#include "native/documents/document.hpp"
#include "native/error.hpp"

namespace zorvane::sync {

AppResult<documents::Document> set_book_sync(AppHandle& app, std::string_view id, bool enabled);

}  // namespace zorvane::sync
