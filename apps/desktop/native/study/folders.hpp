#pragma once
// Library folders: one flat list; a book is in one folder or none. Every change of which
// folder a book is in, or of its folder's name, stamps the book's folder_updated_at, which
// the schema's trigger turns into a sync entry for synced books.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/documents/document.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::study {

inline constexpr std::string_view kEmptyFolderName = "Give the folder a name.";
inline constexpr std::size_t kFolderNameLimit = 100;  // characters

struct Folder {
  std::string id;
  std::string name;
  std::string created_at;
  bool operator==(const Folder&) const = default;
};

// {id, name, createdAt}
base::OrderedJson folder_to_json(const Folder& folder);

// Each operation takes and releases the database lock itself.
AppResult<Folder> get_folder(AppState& state, std::string_view id);  // not_found "folder {id}"
// The cleaned name (white space collapsed, at most 100 characters), or unsupported: empty, or
// already used by a folder other than `excluded_id` (names compare without ASCII case).
AppResult<std::string> check_folder_name(AppState& state, std::string_view name,
                                         std::optional<std::string_view> excluded_id);

AppResult<std::vector<Folder>> list_folders(AppState& state);  // by name, ASCII case ignored
AppResult<Folder> create_folder(AppState& state, std::string_view name);
// Renames and stamps every book of the folder, removed ones included.
AppResult<Folder> rename_folder(AppState& state, std::string_view id, std::string_view name);
// Detaches and stamps the folder's books, then deletes it; an unknown id changes nothing.
AppResult<void> delete_folder(AppState& state, std::string_view id);
// Puts the book in `folder_id` (none when absent) and stamps it. Looks neither the folder
// nor the book up: the caller has.
AppResult<void> place_in_folder(AppState& state, std::string_view document_id,
                                const std::optional<std::string>& folder_id);
// Looks the folder (when given) and the book up, places the book and answers it as stored.
AppResult<documents::Document> move_to_folder(AppState& state, std::string_view document_id,
                                              const std::optional<std::string>& folder_id);

}  // namespace zorvane::study
