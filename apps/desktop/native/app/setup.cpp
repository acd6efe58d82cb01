/*
 * Brings the core up in a fixed order: it opens the log file, makes the private data folder, opens
 * reader.db and builds one shared HTTP client. It then clears unfinished library copies and
 * downloads, relinks books, registers one AppState holding all of it with the handle and, if
 * asked, starts background sync. Each failure before the state is registered returns an AppError
 * and leaves the handle without state. wake_sync_on_event later reaches that registered state to
 * wake the sync task.
 */
#include "native/app/setup.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "native/app/log_defaults.hpp"
#include "native/core/state.hpp"
#include "native/database/db_error.hpp"
#include "native/database/open.hpp"
#include "native/documents/document.hpp"
#include "native/documents/download.hpp"
#include "native/documents/library_copy.hpp"
#include "native/sync/sync_scheduler.hpp"

namespace zorvane {

namespace {
constexpr std::string_view kTarget = "zorvane_lib";
}

std::vector<std::string> command_line_files(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const auto& arg : args) {
    // Arguments that are not valid UTF-8 are dropped before lowering, so none of them reaches the
    // pending files.
    if (!base::text::is_valid_utf8(arg)) continue;
    const std::string lower = base::text::to_lower_ascii(arg);
    // The suffix is tested on a lowered copy, but the original spelling is kept. "a.PDF" passes
    // and is pushed as "a.PDF", and ".pdf" alone passes because its size is exactly 4.
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0) files.push_back(arg);
  }
  return files;
}

AppResult<void> app_setup(AppHandle& app, std::shared_ptr<secrets::SecretStore> secret_store,
                          SetupOptions options) {
  if (auto logs = app.log_dir()) {
    base::log::open_log_file(*logs, kLogFileNames);
  } else {
    // Without a log folder the log is still opened, with the folder's error passed along.
    base::log::open_log_file(std::nullopt, kLogFileNames, logs.error());
  }

  auto data_dir = app.data_dir();
  if (!data_dir) return base::err(AppError::internal(data_dir.error()));
  // The reader's notes, words and books: the user's alone.
  if (const std::error_code ec = base::files::create_private_directories(*data_dir)) {
    return base::err(AppError::io(ec));
  }

  const auto db_path = *data_dir / "reader.db";
  auto db = database::open_database(db_path);
  // open_error is given the path so the reported message names the file.
  if (!db) return base::err(database::open_error(db.error(), db_path));

  auto client = std::make_shared<const base::http::Client>(std::string(base::kUserAgent));
  ZV_INFO(kTarget, "data directory", {base::log::path("dir", *data_dir)});

  const auto library_dir = *data_dir / "library";
  // Both cleanups run before relinking, and before any command can start a new copy or download,
  // since the state is registered only afterwards.
  const std::size_t leftovers = documents::remove_interrupted_copies(library_dir);
  if (leftovers > 0) {
    ZV_INFO(kTarget, "removed unfinished library copies", {base::log::num("files", leftovers)});
  }
  const std::size_t partial = documents::remove_interrupted_downloads(library_dir);
  if (partial > 0) {
    ZV_INFO(kTarget, "removed unfinished downloads", {base::log::num("files", partial)});
  }
  auto relinked = documents::relink_library_copies(*db, library_dir);
  // A relinking failure is only logged; setup goes on with the stored paths.
  if (!relinked) {
    ZV_WARN(kTarget, "relinking books failed: " + app_error_message(relinked.error()));
  } else if (*relinked > 0) {
    ZV_INFO(kTarget, "relinked books to their library copies",
            {base::log::num("books", *relinked)});
  }

  auto state =
      std::make_shared<AppState>(library_dir, std::move(client), std::move(*db),
                                 command_line_files(app.command_line()), std::move(secret_store));
  app.manage(std::move(state));
  // Started only after the state is registered, and skipped when background_sync is false.
  if (options.background_sync) start_background_sync_task(app);
  return {};
}

void wake_sync_on_event(AppHandle& app, const WindowEvent& event) {
  // Only a Focused event with focused set goes on; losing focus and every other kind return at
  // once.
  if (event.kind != WindowEvent::Kind::Focused || !event.focused) return;
  // Before setup has registered a state there is nothing to wake, so the call does nothing.
  if (auto state = app.state()) state->sync_wakeup.notify_one();
}

}  // namespace zorvane
