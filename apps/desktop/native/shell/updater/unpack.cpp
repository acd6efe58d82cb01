/*
 * Unpacks a gzip-compressed tar held in memory into a destination folder, checking each entry's
 * name and link target before it is handed to libarchive's disk writer. Names are rewritten to
 * absolute paths under the destination, owner ids are set to 0, and file data is copied block by
 * block. The first refused or unreadable entry ends the run with a reason. Entries written before
 * that stay on disk. The disk writer's own options act as a second barrier behind these checks.
 */
#include "native/shell/updater/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace zorvane::shell::updater {

namespace fs = std::filesystem;

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A relative name that stays below its root however it is resolved: no root,
// no "..", nothing empty.
bool stays_inside(const fs::path& name) {
  // Judged on the raw name, not the normalised one, so "app/../x" is refused even though it would
  // resolve to "x"; an empty name or one with a root such as "/tmp/x" is refused too.
  if (name.empty() || name.has_root_path()) return false;
  for (const auto& part : name) {
    if (part == "..") return false;
  }
  return true;
}

// Every refusal reason begins with the entry's name as the archive gives it.
std::string escape_text(std::string_view name) { return "the archive entry " + std::string(name); }

// libarchive may have no error text; the fallback keeps the reason from being empty.
std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "the archive could not be read";
}

}  // namespace

// Both archive handles are freed by their unique_ptr deleters on every return, including the early
// refusals.
base::Result<void, std::string> unpack_tar_gz(std::string_view data, const fs::path& dest) {
  ReadArchive in(archive_read_new(), archive_read_free);
  WriteArchive out(archive_write_disk_new(), archive_write_free);
  // archive_read_new and archive_write_disk_new return null when they cannot allocate.
  if (!in || !out) return base::err(std::string("out of memory"));
  // Only the gzip filter and the tar format are enabled, so other data fails at open or at the
  // first header.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Defence in depth behind the checks below: no "..", no writing through links.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  // The reader reads straight from `data`, which therefore has to stay alive until the loop ends.
  if (archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return base::err(archive_error(in.get()));
  }

  // Made absolute once, so every pathname and hardlink target given to the disk writer is
  // absolute.
  const fs::path root = fs::absolute(dest);
  archive_entry* entry = nullptr;
  while (true) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return base::err(archive_error(in.get()));

    // A missing pathname becomes the empty name, which stays_inside refuses.
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    // Normalising folds "./app/" into "app/" and "./" into ".", which the next check relies on.
    const fs::path relative = fs::path(name).lexically_normal();
    const auto type = archive_entry_filetype(entry);
    // Only a plain folder entry for the root is skipped; a hardlink named "./" falls through and
    // is refused below.
    if (relative == "." && type == AE_IFDIR && !archive_entry_hardlink(entry)) {
      continue;  // "./", the folder itself, as `tar -C dir .` writes it
    }
    // "." that is not the skipped root folder would overwrite the destination itself.
    if (!stays_inside(fs::path(name)) || relative == ".") {
      return base::err(escape_text(name) + " leaves the update's folder");
    }
    // A hardlink target is checked like a name and then rewritten to root/target; for example
    // "app/zorvane" becomes <root>/app/zorvane, so the disk writer links to the unpacked file.
    if (const char* hard = archive_entry_hardlink(entry)) {
      if (!stays_inside(fs::path(hard))) {
        return base::err(escape_text(name) + " links outside the update's folder");
      }
      archive_entry_copy_hardlink(entry, (root / fs::path(hard).lexically_normal()).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      const fs::path link = target ? fs::path(target) : fs::path();
      // Resolved from the link's own folder, it must still be below the root.
      const fs::path resolved = (relative.parent_path() / link).lexically_normal();
      if (link.empty() || link.has_root_path() || !stays_inside(resolved)) {
        return base::err(escape_text(name) + " links outside the update's folder");
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return base::err(escape_text(name) + " is not a file, folder or link");
    }
    archive_entry_copy_pathname(entry, (root / relative).c_str());
    // The archive's recorded owner is not carried over.
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);

    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return base::err(archive_error(out.get()));
    }
    // Only regular files with a positive size carry data; hardlinks are typed as regular files but
    // have size 0 and skip this.
    if (archive_entry_size(entry) > 0 && type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while (true) {
        // The block offsets are passed on unchanged, so the writer places each block where the
        // reader found it.
        const int rb = archive_read_data_block(in.get(), &block, &size, &offset);
        if (rb == ARCHIVE_EOF) break;
        if (rb != ARCHIVE_OK) return base::err(archive_error(in.get()));
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return base::err(archive_error(out.get()));
        }
      }
    }
    // The entry is finished even when it had no data, and its failure is reported.
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return base::err(archive_error(out.get()));
    }
  }
  // A failure at close is reported as well, not only failures per entry.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return base::err(archive_error(out.get()));
  return {};
}

}  // namespace zorvane::shell::updater
