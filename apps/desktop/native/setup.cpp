/*
 * Starts the desktop app: it opens the log file, makes sure the data directory exists and opens
 * the reader database in it. It then points document rows whose stored file has vanished at a
 * same-named copy in the library folder, and hands the connection and other state to the app
 * before starting the background sync task. A failed relink is only logged, so setup still goes
 * on. wake_sync_on_event does nothing until app_setup has given the app its state.
 */
#include "native/setup.hpp"

#include <system_error>

#include "base/http.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "native/database/db_error.hpp"
#include "native/database/open.hpp"
#include "native/log_defaults.hpp"
#include "native/database/sqlite.hpp"
#include "native/state.hpp"
#include "native/sync_scheduler.hpp"

namespace zorvane {

namespace {
constexpr std::string_view kTarget = "zorvane_lib";
}

// Keeps, in order and with duplicates, each argument that is valid UTF-8 and ends in ".pdf" in any
// ASCII case. For example, "Book.PDF" is kept as given, while "a.pdf.txt" and the three-byte "pdf"
// are dropped.
std::vector<std::string> command_line_files(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const auto& arg : args) {
    // Arguments that are not valid UTF-8 are skipped before they are lowered.
    if (!base::text::is_valid_utf8(arg)) continue;
    const std::string lower = base::text::to_lower_ascii(arg);
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0) files.push_back(arg);
  }
  return files;
}

AppResult<std::size_t> relink_library_copies(database::Connection& db,
                                             const std::filesystem::path& library_dir) {
  using IdPath = std::pair<std::string, std::string>;
  auto select = db.prepare("SELECT id, file_path FROM documents");
  if (!select) return base::err(database::db_error(select.error()));
  // Read every row before changing any.
  auto rows = select->query_all(
      [](database::Statement& row) { return IdPath(row.column_text(0), row.column_text(1)); });
  if (!rows) return base::err(database::db_error(rows.error()));
  std::size_t relinked = 0;
  // Example: a row whose stored path "/old/dir/book.pdf" no longer exists gets the candidate
  // library_dir/"book.pdf", and the row is updated only when that copy exists.
  for (const auto& [id, stored] : *rows) {
    std::error_code ec;
    // The error_code overload does not throw; it returns false on error, so a path that cannot be
    // checked counts as missing and may be relinked.
    if (std::filesystem::exists(stored, ec)) continue;  // still reachable
    const auto name = std::filesystem::path(stored).filename();
    // A stored path ending in a separator has an empty filename, which would make the candidate
    // the library folder itself.
    if (name.empty()) continue;
    const auto copy = library_dir / name;
    if (!std::filesystem::exists(copy, ec)) continue;
    // The parameters are numbered, so bind(1, id) fills the WHERE clause and bind(2, …) the new
    // path.
    auto update = db.prepare("UPDATE documents SET file_path = ?2 WHERE id = ?1");
    if (!update) return base::err(database::db_error(update.error()));
    update->bind(1, id).bind(2, copy.string());
    // Returns at the first failing update; the caller then gets only the error, not how many rows
    // were already changed.
    if (auto r = update->run(); !r) return base::err(database::db_error(r.error()));
    ++relinked;
  }
  // The number of rows repointed, 0 when every stored path still exists or no copy was found.
  return relinked;
}

AppResult<void> app_setup(AppHandle& app) {
  if (auto logs = app.log_dir()) {
    base::log::open_log_file(*logs, kLogFileNames);
  } else {
    // With no log directory, the log is still opened, with no path and with the reason.
    base::log::open_log_file(std::nullopt, kLogFileNames, logs.error());
  }

  auto data_dir = app.data_dir();
  if (!data_dir) return base::err(AppError::internal(data_dir.error()));
  std::error_code ec;
  // Succeeds when the directory already exists; a real failure is reported through ec.
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) return base::err(AppError::io(ec));

  auto db = database::open_database(*data_dir / "reader.db");
  if (!db) return base::err(database::db_error(db.error()));

  auto client = std::make_shared<const base::http::Client>(std::string(kUserAgent));
  ZV_INFO(kTarget, "data directory", {base::log::path("dir", *data_dir)});

  const auto library_dir = *data_dir / "library";
  // Runs while setup still holds the connection, because it is moved into the state below.
  auto relinked = relink_library_copies(*db, library_dir);
  if (!relinked) {
    ZV_WARN(kTarget, "relinking books failed: " + app_error_message(relinked.error()));
  } else if (*relinked > 0) {
    ZV_INFO(kTarget, "relinked books to their library copies", {base::log::num("books", *relinked)});
  }

  // *db is moved here, so the connection must not be used through db afterwards.
  auto state = std::make_shared<AppState>(library_dir, std::move(client), std::move(*db),
                                          command_line_files(app.command_line()));
  app.manage(std::move(state));
  // Started only after the state is managed.
  start_background_sync_task(app);
  return {};
}

void wake_sync_on_event(AppHandle& app, const WindowEvent& event) {
  // Only a window gaining focus wakes the sync task.
  if (event.kind != WindowEvent::Kind::Focused || !event.focused) return;
  // Does nothing when the app manages no state yet, e.g. when setup has not finished or failed.
  if (auto state = app.state()) state->sync_wakeup.notify_one();
}

}  // namespace zorvane
