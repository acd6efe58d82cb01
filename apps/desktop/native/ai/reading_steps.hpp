#pragma once
// Steps every AI reading command starts with.
#include <optional>
#include <string>
#include <string_view>

#include "native/app_base/error.hpp"
#include "native/core/state.hpp"
#include "native/documents/document.hpp"

namespace zorvane::ai {

// The book under its own hold of the database lock.
inline AppResult<documents::Document> find_document(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  return documents::get_document(*db, id);
}

inline std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

}  // namespace zorvane::ai
