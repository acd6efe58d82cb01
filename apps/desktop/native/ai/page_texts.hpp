#pragma once
// What the saved panel lists of a book's AI result cache: its page-image translations, its
// recognised pages and the translated selections of a page. The caller holds the database lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/app_base/error.hpp"
#include "native/database/sqlite.hpp"
#include "native/database/statement_cache.hpp"

namespace zorvane::ai {

struct CachedPageText {
  std::uint32_t page = 0;
  std::string source_text;
  std::string translated_text;
  std::string created_at;
};

struct RecognisedPage {
  std::uint32_t page = 0;
  std::string text;
  std::string created_at;
};

// The book's page-image translations that have a page: by page, newest first.
AppResult<std::vector<CachedPageText>> page_image_translations(database::Connection& db,
                                                               std::string_view document_id);

// The book's recognised pages with a text: by page, the AI's readings first, newest first.
AppResult<std::vector<RecognisedPage>> recognised_pages(database::Connection& db,
                                                        std::string_view document_id);

// The translated text of the newest translated selection of the page whose source `accept`
// takes; selections that cannot be read are passed over. The statement comes from `cache`,
// so a listing prepares it once.
AppResult<std::optional<std::string>> newest_selection_translation(
    database::StatementCache& cache, std::string_view document_id, std::uint32_t page,
    const std::function<bool(std::string_view source)>& accept);

}  // namespace zorvane::ai
