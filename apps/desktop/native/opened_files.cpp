/*
 * Turns file URLs given to the app into paths, adds them to the shared pending-files list and
 * emits the files-opened event.
 */
#include "native/opened_files.hpp"

#include "base/text.hpp"
#include "native/documents/file_url.hpp"
#include "native/state.hpp"

namespace zorvane {

namespace {

std::string lossy_text(const std::string& bytes) {
  if (base::text::is_valid_utf8(bytes)) return bytes;
  std::string text;
  // The loop has no step of its own: decode_utf8 moves pos forward past each character it reads.
  for (std::size_t pos = 0; pos < bytes.size();) {
    base::text::append_utf8(text, base::text::decode_utf8(bytes, pos));
  }
  return text;
}

}  // namespace

void handle_opened_files(AppHandle& app, const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) {
    if (auto path = documents::file_url_to_path(url)) paths.push_back(lossy_text(*path));
  }
  // No event is emitted when no URL gave a path.
  if (paths.empty()) return;
  if (auto state = app.state()) {
    if (auto pending = state->pending_files.lock()) {
      (*pending)->insert((*pending)->end(), paths.begin(), paths.end());
    }
  }
  app.emit(kFilesOpenedEvent, nullptr);
}

}  // namespace zorvane
