/*
 * Reads and changes study folders in the database and moves documents between them. Each function
 * takes the database lock through lock_db, and get_folder and check_folder_name take it
 * themselves. Callers therefore call them outside their own locked blocks. Names are
 * whitespace-collapsed, truncated to kFolderNameLimit and kept unique without regard to case.
 */
#include "native/study/folders.hpp"

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "base/text.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"
#include "native/documents/document.hpp"

namespace zorvane::study {

using database::prepare;
using database::read_first_row;
using database::read_rows;
using database::RowReader;
using database::run;

namespace {

// The columns must come in the order id, name, created_at, as every SELECT here lists them.
database::DbResult<Folder> folder_from_row(const database::Statement& row) {
  RowReader r(row);
  Folder f{r.text(0), r.text(1), r.text(2)};
  return r.finish(std::move(f));
}

}  // namespace

base::OrderedJson folder_to_json(const Folder& folder) {
  base::OrderedJson j = base::OrderedJson::object();
  j["id"] = folder.id;
  j["name"] = folder.name;
  j["createdAt"] = folder.created_at;
  return j;
}

AppResult<Folder> get_folder(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(prepare(*db, "SELECT id, name, created_at FROM folders WHERE id = ?1"));
  st.bind(1, id);
  auto folder = ZV_TRY(read_first_row<Folder>(st, folder_from_row));
  // A missing row becomes a not_found error naming the id.
  if (!folder) return base::err(AppError::not_found(fmt::format("folder {}", id)));
  return std::move(*folder);
}

AppResult<std::string> check_folder_name(AppState& state, std::string_view name,
                                         std::optional<std::string_view> excluded_id) {
  const std::string collapsed = base::text::collapse_white_space(name);
  // A name of only white space collapses to empty and is refused with kEmptyFolderName.
  if (collapsed.empty()) return base::err(AppError::unsupported(std::string(kEmptyFolderName)));
  // Truncation comes after collapsing, so the uniqueness check below compares the exact text that
  // will be stored.
  std::string cleaned = base::text::truncate_chars(collapsed, kFolderNameLimit);

  std::optional<std::string> holder;
  {
    auto db = ZV_TRY(lock_db(state));
    auto st = ZV_TRY(prepare(*db, "SELECT id FROM folders WHERE name = ?1 COLLATE NOCASE"));
    st.bind(1, cleaned);
    holder = ZV_TRY(read_first_row<std::string>(st, [](const database::Statement& row) {
      RowReader r(row);
      std::string id = r.text(0);
      return r.finish(std::move(id));
    }));
  }
  // The excluded id is the folder being renamed, so it may keep its own name or change only its
  // case.
  if (holder && (!excluded_id || *holder != *excluded_id)) {
    return base::err(
        AppError::unsupported(fmt::format("There's already a folder called \"{}\".", cleaned)));
  }
  return cleaned;
}

AppResult<std::vector<Folder>> list_folders(AppState& state) {
  auto db = ZV_TRY(lock_db(state));
  auto st =
      ZV_TRY(prepare(*db, "SELECT id, name, created_at FROM folders ORDER BY name COLLATE NOCASE"));
  return read_rows<Folder>(st, folder_from_row);
}

AppResult<Folder> create_folder(AppState& state, std::string_view name) {
  // The name check takes and releases its own lock before the insert takes one.
  const std::string cleaned = ZV_TRY(check_folder_name(state, name, std::nullopt));
  const std::string id = base::uuid_v4();
  {
    auto db = ZV_TRY(lock_db(state));
    auto st =
        ZV_TRY(prepare(*db, "INSERT INTO folders (id, name, created_at) VALUES (?1, ?2, ?3)"));
    st.bind(1, id).bind(2, cleaned).bind(3, base::now_rfc3339());
    ZV_CHECK(run(st));
  }
  // The folder is read back after the block has released the lock, so the returned record holds
  // the stored values.
  return get_folder(state, id);
}

AppResult<Folder> rename_folder(AppState& state, std::string_view id, std::string_view name) {
  // An unknown id fails as not_found before the name is checked.
  ZV_CHECK(get_folder(state, id));
  const std::string cleaned = ZV_TRY(check_folder_name(state, name, id));
  {
    auto db = ZV_TRY(lock_db(state));
    auto rename = ZV_TRY(prepare(*db, "UPDATE folders SET name = ?2 WHERE id = ?1"));
    rename.bind(1, id).bind(2, cleaned);
    ZV_CHECK(run(rename));
    // The rename also stamps the folder's books with the same time, inside the same lock.
    ZV_CHECK(documents::stamp_folder_books(*db, id, base::now_rfc3339()));
  }
  return get_folder(state, id);
}

AppResult<void> delete_folder(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  // Detached explicitly rather than by ON DELETE SET NULL, so the books are stamped.
  ZV_CHECK(documents::detach_folder_books(*db, id, base::now_rfc3339()));
  auto remove = ZV_TRY(prepare(*db, "DELETE FROM folders WHERE id = ?1"));
  remove.bind(1, id);
  ZV_CHECK(run(remove));
  return {};
}

AppResult<void> place_in_folder(AppState& state, std::string_view document_id,
                                const std::optional<std::string>& folder_id) {
  auto db = ZV_TRY(lock_db(state));
  // Unlike move_to_folder, this checks neither the folder nor the document first.
  return documents::place_in_folder(*db, document_id, folder_id, base::now_rfc3339());
}

AppResult<documents::Document> move_to_folder(AppState& state, std::string_view document_id,
                                              const std::optional<std::string>& folder_id) {
  // A nullopt folder_id takes the document out of its folder, so only a given id is checked, and
  // it is checked before this function takes the lock.
  if (folder_id) ZV_CHECK(get_folder(state, *folder_id));
  auto db = ZV_TRY(lock_db(state));
  ZV_CHECK(documents::get_document(*db, document_id));
  ZV_CHECK(documents::place_in_folder(*db, document_id, folder_id, base::now_rfc3339()));
  // The document is read again so the caller gets it with its new folder.
  return documents::get_document(*db, document_id);
}

}  // namespace zorvane::study
