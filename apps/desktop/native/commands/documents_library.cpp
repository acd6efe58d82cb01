// The commands on books already in the library.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "native/commands/documents.hpp"
#include "native/database/db_error.hpp"
#include "native/documents/blocking.hpp"
#include "native/documents/document.hpp"
#include "native/documents/file_info.hpp"
#include "native/documents/library.hpp"
#include "native/documents/meta_update.hpp"
#include "native/documents/progress.hpp"
#include "native/settings.hpp"
#include "native/state.hpp"

namespace zorvane::commands {
namespace {

using documents::Document;
using documents::ReadingProgress;

constexpr std::string_view kTarget = "zorvane_lib::commands::documents";
constexpr std::string_view kThumbnailRefused = "thumbnail must be an image data URL under 512 KB";
constexpr std::size_t kThumbnailMaxBytes = 512 * 1024;

Answer null_answer() { return Answer(base::OrderedJson(nullptr)); }

// Whether the file system can give the path's status (links followed).
bool file_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

AppResult<Document> get_document(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  return documents::get_document(*db, id);
}

struct LibraryRow {
  Document document;
  std::optional<std::string> thumbnail;
  std::optional<ReadingProgress> progress;
};

// The books with their positions, in one query under one hold of the lock. A stored
// position that cannot be read leaves that one book without it instead of failing the list.
AppResult<std::vector<LibraryRow>> library_rows(AppState& state) {
  constexpr int kThumbnail = documents::kDocumentColumnCount;
  constexpr int kProgress = kThumbnail + 1;
  auto db = ZV_TRY(lock_db(state));
  auto st = db->prepare(fmt::format(
      "SELECT {}, thumbnail, p.document_id, p.page_number, p.scroll_fraction, p.zoom, "
      "p.view_mode, p.rotation, p.updated_at\n"
      "             FROM documents LEFT JOIN reading_progress p ON p.document_id = documents.id\n"
      "             WHERE removed = 0 ORDER BY COALESCE(last_opened_at, created_at) DESC",
      documents::kDocumentColumns));
  if (!st) return base::err(database::db_error(st.error()));
  std::vector<LibraryRow> rows;
  for (;;) {
    auto step = st->step();
    if (!step) return base::err(database::db_error(step.error()));
    if (*step == database::Step::Done) return rows;
    auto doc = documents::document_from_row(*st);
    if (!doc) return base::err(database::db_error(doc.error()));
    const int type = sqlite3_column_type(st->handle(), kThumbnail);
    if (type != SQLITE_TEXT && type != SQLITE_NULL) {
      return base::err(AppError::database(
          fmt::format("Invalid column type at index: {}, name: thumbnail", kThumbnail)));
    }
    LibraryRow& row = rows.emplace_back();
    row.document = std::move(*doc);
    row.thumbnail = st->column_optional_text(kThumbnail);
    if (sqlite3_column_type(st->handle(), kProgress) != SQLITE_NULL) {
      auto progress = documents::progress_from_row(*st, kProgress);
      if (progress) {
        row.progress = std::move(*progress);
      } else {
        ZV_WARN(kTarget, "reading progress unreadable",
                {base::log::text("document", row.document.id),
                 base::log::plain("error", progress.error().message)});
      }
    }
  }
}

AppResult<Bytes> read_whole_file(const std::string& path) {
  ZV_CHECK(documents::check_no_nul(path));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::err(AppError::io(std::error_code(errno, std::system_category())));
  Bytes bytes;
  const auto fail = [&](int e) {
    ::close(fd);
    return base::err(AppError::io(std::error_code(e, std::system_category())));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  bytes.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0));
  std::size_t filled = 0;
  for (;;) {
    // The size is a hint: a file that grows or shrinks meanwhile is read to its end.
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

}  // namespace

CommandResult list_documents(CommandContext& ctx) {
  auto rows = ZV_TRY(library_rows(ctx.state));
  base::OrderedJson out = base::OrderedJson::array();
  out.get_ref<base::OrderedJson::array_t&>().reserve(rows.size());
  for (auto& row : rows) {
    const bool missing = !file_exists(row.document.file_path);
    base::OrderedJson& entry = out.emplace_back(base::OrderedJson::object());
    entry.get_ref<base::OrderedJson::object_t&>().reserve(15);  // the keys of LibraryDocument
    documents::write_document_json(std::move(row.document), entry);
    documents::write_progress_member(entry, row.progress);
    entry["thumbnail"] =
        row.thumbnail ? base::OrderedJson(std::move(*row.thumbnail)) : base::OrderedJson(nullptr);
    entry["fileMissing"] = missing;
  }
  return Answer(std::move(out));
}

CommandResult reopen_document(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  const Document found = ZV_TRY(get_document(ctx.state, id));
  if (!file_exists(found.file_path)) {
    return base::err(
        Failure(AppError::not_found(found.file_path + " (the file was moved or deleted)")));
  }
  Document book;
  {
    auto db = ZV_TRY(lock_db(ctx.state));
    book = ZV_TRY(documents::touch_document(*db, id));
  }
  ZV_CHECK(documents::set_last_document(ctx.state, id));
  auto progress = ZV_TRY(documents::load_reading_progress(ctx.state, book.id));
  return Answer(documents::write_opened_document_json(book, progress));
}

CommandResult get_last_document(CommandContext& ctx) {
  const Settings settings = ZV_TRY(load_settings(ctx.state));
  const auto& last = settings.library.lastDocumentId;
  if (!settings.reading.reopenLastDocument || !last) return null_answer();
  // A stored id that leads nowhere is not an error: there is just no book to show.
  auto book = get_document(ctx.state, *last);
  if (!book || !file_exists(book->file_path)) return null_answer();
  auto progress = ZV_TRY(documents::load_reading_progress(ctx.state, book->id));
  return Answer(documents::write_opened_document_json(*book, progress));
}

CommandResult close_document(CommandContext& ctx) {
  ZV_CHECK(documents::set_last_document(ctx.state, std::nullopt));
  return null_answer();
}

CommandResult remove_document(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  {
    auto db = ZV_TRY(lock_db(ctx.state));
    auto st = db->prepare("UPDATE documents SET removed = 1 WHERE id = ?1");
    if (!st) return base::err(Failure(database::db_error(st.error())));
    st->bind(1, id);
    if (auto r = st->run(); !r) return base::err(Failure(database::db_error(r.error())));
  }
  const Settings settings = ZV_TRY(load_settings(ctx.state));
  if (settings.library.lastDocumentId == id) {
    ZV_CHECK(documents::set_last_document(ctx.state, std::nullopt));
  }
  return null_answer();
}

CommandResult save_thumbnail(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  const std::string data_url = ZV_TRY(arg_string(ctx.call, "dataUrl"));
  if (data_url.size() > kThumbnailMaxBytes || !data_url.starts_with("data:image/")) {
    return base::err(Failure(AppError::internal(std::string(kThumbnailRefused))));
  }
  auto db = ZV_TRY(lock_db(ctx.state));
  auto st = db->prepare("UPDATE documents SET thumbnail = ?2 WHERE id = ?1");
  if (!st) return base::err(Failure(database::db_error(st.error())));
  st->bind(1, id).bind(2, data_url);
  if (auto r = st->run(); !r) return base::err(Failure(database::db_error(r.error())));
  return null_answer();
}

CommandResult update_document_meta(CommandContext& ctx) {
  const base::Json& arg = arg_value(ctx.call, "update");
  if (arg.is_null()) {
    return base::err(Failure(invalid_arg(
        ctx.call, "update", "command update_document_meta missing required key update")));
  }
  auto update = documents::read_document_meta_update_json(arg);
  if (!update) return base::err(Failure(invalid_arg(ctx.call, "update", update.error())));
  {
    auto db = ZV_TRY(lock_db(ctx.state));
    ZV_CHECK(documents::apply_document_meta_update(*db, *update));
  }
  const Document book = ZV_TRY(get_document(ctx.state, update->id));
  return Answer(documents::document_to_json(book));
}

CommandResult read_document_bytes(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  const Document book = ZV_TRY(get_document(ctx.state, id));
  Bytes bytes = ZV_TRY(documents::run_blocking(
      ctx.app, [path = book.file_path] { return read_whole_file(path); },
      [](const std::string&) { return AppError::io("background task failed"); }));
  return Answer(std::move(bytes));
}

}  // namespace zorvane::commands
