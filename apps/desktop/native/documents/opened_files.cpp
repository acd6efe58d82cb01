/*
 * Turns URLs handed over by the desktop into local paths, queues them on the state's pending list
 * and then tells the front end. The append and the event go through after_setup, so files that
 * arrive while setup runs wait until it ends. take_pending_files drains the list.
 */
#include "native/documents/opened_files.hpp"

#include "native/core/state.hpp"
#include "native/documents/file_info.hpp"
#include "native/documents/file_url.hpp"

namespace zorvane {

void handle_opened_files(AppHandle& app, const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) {
    // A URL that names no local file gives no path; lossy_text turns a path that is not UTF-8 into
    // text.
    if (auto path = documents::file_url_to_path(url)) paths.push_back(documents::lossy_text(*path));
  }
  if (paths.empty()) return;
  // Files handed over while start-up runs join the list once it exists.
  app.after_setup([&app, paths = std::move(paths)] {
    if (auto state = app.state()) {
      if (auto pending = state->pending_files.lock()) {
        (*pending)->insert((*pending)->end(), paths.begin(), paths.end());
      }
    }
    // The event goes out even when there is no state and the paths were dropped.
    app.emit(kFilesOpenedEvent, nullptr);
  });
}

AppResult<std::vector<std::string>> take_pending_files(AppState& state) {
  auto pending = state.pending_files.lock();
  // A poisoned lock is answered as an internal error, and the list is left as it was.
  if (!pending) return base::err(AppError::internal(std::string(kLockPoisoned)));
  // Clearing after the move leaves the list surely empty, whatever state the moved-from vector was
  // left in.
  std::vector<std::string> taken = std::move(**pending);
  (*pending)->clear();
  return taken;
}

}  // namespace zorvane
