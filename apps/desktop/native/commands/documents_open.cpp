// Opening a file as a book, and the files the desktop handed over.
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "native/commands/documents.hpp"
#include "native/documents/blocking.hpp"
#include "native/documents/document.hpp"
#include "native/documents/file_info.hpp"
#include "native/documents/file_url.hpp"
#include "native/documents/library.hpp"
#include "native/documents/library_copy.hpp"
#include "native/settings.hpp"
#include "native/state.hpp"

namespace zorvane::commands {
namespace {

using documents::Document;
using documents::FileInfo;

constexpr std::string_view kTarget = "zorvane_lib::commands::documents";
constexpr std::string_view kOnlyPdf = "Only PDF files are supported for now.";
constexpr std::string_view kPathNotUtf8 =
    "This file's path is not valid UTF-8, so it can't be kept in the library. Rename the file "
    "or its folder and open it again.";

AppError task_failed(std::string what) { return AppError::internal(std::move(what)); }

// A new or changed file: hash it, copy it into the library when the settings
// ask for it, and register it.
AppResult<Document> import_file(AppHandle& app, AppState& state, const FileInfo& info) {
  const std::filesystem::path path = info.path;
  const std::string hash = ZV_TRY(documents::run_blocking(
      app, [path] { return documents::hash_file(path); }, task_failed));

  const Settings settings = ZV_TRY(load_settings(state));
  FileInfo registered = info;
  if (settings.library.copyImportedFiles && !documents::is_inside(path, state.library_dir)) {
    const std::filesystem::path library = state.library_dir;
    const auto copy = ZV_TRY(documents::run_blocking(
        app, [path, library, hash] { return documents::copy_into_library(path, library, hash); },
        task_failed));
    registered = ZV_TRY(documents::file_stat(copy));
    // The book keeps the name and title the reader knows it by.
    registered.file_name = info.file_name;
    registered.title = info.title;
  }
  auto db = ZV_TRY(lock_db(state));
  return documents::register_document(*db, registered, hash);
}

AppResult<documents::OpenedDocument> open_path(AppHandle& app, AppState& state,
                                               const std::string& given) {
  std::string path = given;
  if (given.size() >= 5 && given.starts_with("file:")) {
    auto local = documents::file_url_to_path(given);
    if (!local) return base::err(AppError::not_found(given + " (not a file on this device)"));
    path = std::move(*local);
  }
  if (!documents::has_pdf_extension(documents::last_component(path))) {
    return base::err(AppError::internal(std::string(kOnlyPdf)));
  }
  // A lossy path would be stored as a name no file has.
  if (!base::text::is_valid_utf8(path)) {
    return base::err(AppError::unsupported(std::string(kPathNotUtf8)));
  }
  const FileInfo info = ZV_TRY(documents::file_stat(path));

  std::optional<Document> known;
  {
    auto db = ZV_TRY(lock_db(state));
    known = ZV_TRY(documents::find_document_by_file_stat(*db, info));
    if (known) known = ZV_TRY(documents::touch_document(*db, known->id));
  }
  const Document book = known ? std::move(*known) : ZV_TRY(import_file(app, state, info));

  ZV_CHECK(documents::set_last_document(state, book.id));
  ZV_INFO(kTarget, "document opened", {base::log::text("document", book.id)});
  auto progress = ZV_TRY(documents::load_reading_progress(state, book.id));
  return documents::OpenedDocument{book, std::move(progress)};
}

}  // namespace

CommandResult open_document(CommandContext& ctx) {
  const std::string path = ZV_TRY(arg_string(ctx.call, "path"));
  auto opened = ZV_TRY(open_path(ctx.app, ctx.state, path));
  return Answer(documents::write_opened_document_json(opened));
}

CommandResult take_pending_files(CommandContext& ctx) {
  auto pending = ctx.state.pending_files.lock();
  if (!pending) return base::err(Failure(AppError::internal(std::string(kLockPoisoned))));
  std::vector<std::string> taken = std::move(**pending);
  (*pending)->clear();
  return Answer(base::OrderedJson(std::move(taken)));
}

}  // namespace zorvane::commands
