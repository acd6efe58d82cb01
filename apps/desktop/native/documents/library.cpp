#include "native/documents/library.hpp"

#include "native/settings.hpp"
#include "native/state.hpp"

namespace zorvane::documents {

AppResult<void> set_last_document(AppState& state, std::optional<std::string> id) {
  auto stored = update_settings(state, [&](Settings& s) { s.library.lastDocumentId = id; });
  if (!stored) return base::err(std::move(stored).error());
  return {};
}

base::OrderedJson write_opened_document_json(const Document& doc,
                                             const std::optional<ReadingProgress>& progress) {
  base::OrderedJson out = base::OrderedJson::object();
  out["document"] = document_to_json(doc);
  write_progress_member(out, progress);
  return out;
}

}  // namespace zorvane::documents
