/*
 * Tests for the file helpers: name parsing, lossy UTF-8 text, file_stat on regular files, links,
 * folders and missing paths, files_exist, read_whole_file and hash_file. Each fixture owns a
 * TempDir, so every test writes into its own folder, and write_file and set_mtime prepare the
 * content and times examined. The files_exist tests check each answer against file_exists of the
 * same path, so a listed folder must answer exactly as a lookup would, with FolderLister lambdas
 * shaping listings that differ from the file system's.
 */
#include "native/documents/file_info.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/crypto.hpp"
#include "base/text.hpp"
#include "native/documents/test_files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::documents {
namespace {

using test_support::set_mtime;
using test_support::write_file;
namespace fs = std::filesystem;

// A name whose only dot is at position 0 keeps its whole name as the stem, as ".pdf" does, while
// "x." cuts at its final dot to leave "x".
TEST(DeriveTitle, FromTheFileName) {
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"My_Book-Vol-1.pdf", "My Book Vol 1"},
      {"_.pdf", "_.pdf"},  // nothing left after cleaning: the file name
      {".pdf", ".pdf"},    // a hidden file is its own stem
      {"a.b.pdf", "a.b"},
      {"notes", "notes"},
      {"-_ Spaced _-.pdf", "Spaced"},
      {"x.", "x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_title(c.name), c.title) << c.name;
}

// "x..pdf" counts because only the last full stop matters; ".pdf" does not, because a dot at
// position 0 marks no extension.
TEST(PdfExtension, AnyAsciiCaseAfterTheLastFullStop) {
  const struct {
    const char* name;
    bool pdf;
  } cases[] = {
      {"A.PDF", true}, {"a.Pdf", true}, {"x..pdf", true},     {"a.pdfx", false}, {"pdf", false},
      {".pdf", false}, {"a.pd", false}, {"a.pdf.txt", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_pdf_extension(c.name), c.pdf) << c.name;
}

TEST(LastComponent, IgnoresTrailingSlashes) {
  EXPECT_EQ(last_component("/a/b/x.pdf"), "x.pdf");
  EXPECT_EQ(last_component("/a/b/x.pdf/"), "x.pdf");
  EXPECT_EQ(last_component("x.pdf"), "x.pdf");
  // "/" keeps its one slash through the trimming loop, so rfind finds it at 0 and the empty name
  // after it is returned.
  EXPECT_EQ(last_component("/"), "");
  // A last name of ".." gives an empty view rather than any folder's name.
  EXPECT_EQ(last_component("/a/.."), "");
}

TEST(LossyText, ReplacesInvalidBytes) {
  EXPECT_EQ(lossy_text("caf\xC3\xA9"), "caf\xC3\xA9");
  // A lone 0xFF byte is not valid UTF-8, so the byte-by-byte path writes the replacement
  // character's encoding in its place; valid input is copied unchanged.
  EXPECT_EQ(lossy_text("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
}

class FileStat : public ::testing::Test {
 protected:
  zorvane::test_support::TempDir dir_;
};

TEST_F(FileStat, DescribesARegularFile) {
  const auto path = write_file(dir_.path() / "My_Book-Vol-1.pdf", "12345");
  // file_stat computes 1'700'000'000 * 1000 + 123'999'999 / 1'000'000, giving 1'700'000'000'123.
  set_mtime(path, 1'700'000'000, 123'999'999);
  auto info = file_stat(path);
  ASSERT_TRUE(info.ok()) << app_error_message(info.error());
  EXPECT_EQ(info->path, path);
  EXPECT_EQ(info->file_name, "My_Book-Vol-1.pdf");
  EXPECT_EQ(info->title, "My Book Vol 1");
  EXPECT_EQ(info->size, 5u);
  EXPECT_EQ(info->modified, 1'700'000'000'123u);  // the fraction of a millisecond is dropped
}

TEST_F(FileStat, ATimeBefore1970IsZero) {
  const auto path = write_file(dir_.path() / "old.pdf", "x");
  // A negative tv_sec fails file_stat's range check, so modified keeps its default of 0.
  set_mtime(path, -86'400);
  auto info = file_stat(path);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->modified, 0u);
}

// stat follows the link, so the size is the target's 6 bytes, while file_name comes from the path
// as given.
TEST_F(FileStat, FollowsSymbolicLinksButKeepsTheLinksName) {
  const auto target = write_file(dir_.path() / "real.pdf", "abcdef");
  fs::create_symlink(target, dir_.path() / "link.pdf");
  auto info = file_stat(dir_.path() / "link.pdf");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 6u);
  EXPECT_EQ(info->file_name, "link.pdf");
}

// A directory passes stat but fails S_ISREG and gives not_found naming the path; a missing file
// and a dangling link fail stat itself and the NUL path fails check_no_nul, all as io.
TEST_F(FileStat, FailuresByKind) {
  fs::create_directory(dir_.path() / "x.pdf");
  fs::create_symlink(dir_.path() / "gone.pdf", dir_.path() / "dangling.pdf");
  const auto folder = dir_.path() / "x.pdf";

  auto dir = file_stat(folder);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(app_error_kind(dir.error()), "not_found");
  EXPECT_EQ(app_error_message(dir.error()), "Not found: " + folder.string());

  for (const auto& p : {dir_.path() / "missing.pdf", dir_.path() / "dangling.pdf",
                        fs::path(dir_.file("a") + std::string(1, '\0') + "b.pdf")}) {
    auto r = file_stat(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(app_error_kind(r.error()), "io") << p;
  }
  EXPECT_EQ(app_error_message(file_stat(dir_.path() / "missing.pdf").error()),
            "File error: No such file or directory (os error 2)");
}

// A folder of many books is listed instead of looking each book up: the answers are a lookup's.
TEST_F(FileStat, FilesExistAnswersAsALookupInAListedFolderAndElsewhere) {
  const fs::path many = dir_.path() / "many";
  const fs::path few = dir_.path() / "few";
  fs::create_directories(few);
  std::vector<std::string> paths;
  // Every third book, i = 0, 3, ..., 39, fourteen in all, is left unwritten, so 26 of the 40
  // exist.
  for (int i = 0; i < 40; ++i) {
    const fs::path book = many / ("book " + std::to_string(i) + ".pdf");
    if (i % 3 != 0) write_file(book, "x");
    paths.push_back(book.string());
  }
  write_file(many / "real.pdf", "x");
  // The listing reports links as not plain, so both links are looked up; the directory entry is
  // plain and marked found, which agrees with file_exists because stat succeeds on a directory.
  fs::create_symlink(many / "real.pdf", many / "link.pdf");
  fs::create_symlink(many / "gone.pdf", many / "dangling.pdf");
  fs::create_directory(many / "folder.pdf");
  write_file(few / "here.pdf", "x");
  // Paths that folder_and_name rejects (".", "..", a name without a slash) go straight to
  // file_exists; few has fewer than kListedFolderBooks members, so it is never listed.
  for (const fs::path& p :
       {many / "link.pdf", many / "dangling.pdf", many / "folder.pdf", many / "gone.pdf",
        many / "book 1.pdf", many / "book 3.pdf", few / "here.pdf", few / "gone.pdf",
        dir_.path() / "nowhere" / "a.pdf", many / ".", many / "..", fs::path("relative.pdf")}) {
    paths.push_back(p.string());  // again for the books named twice
  }
  // A trailing slash leaves an empty name, so this path is looked up, and stat of a regular file
  // through a trailing slash fails.
  paths.push_back((many / "real.pdf").string() + "/");
  paths.push_back(std::string("/tmp/a\0b.pdf", 13));

  // many holds 46 of these paths, past the listing threshold, so list_folder is asked for it and
  // skips the listing only when the folder's size over 20 exceeds 46 * 6.
  const std::vector<bool> exists = files_exist(paths);
  ASSERT_EQ(exists.size(), paths.size());
  std::size_t found = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(exists[i], file_exists(paths[i])) << paths[i];
    found += exists[i] ? 1 : 0;
  }
  EXPECT_EQ(found, 26u + 6);  // the books, then link, folder, book 1, here, . and ..
}

// A listing need not name a file the way its path does: a drive that ignores case lists the
// name as it was created. It may also end early or not happen. Whatever it did not show as the
// file itself is looked up, so the answers stay a lookup's.
TEST_F(FileStat, FilesExistLooksUpWhatTheListingDidNotName) {
  const fs::path folder = dir_.path() / "books";
  fs::create_directories(folder);
  std::vector<std::string> paths;
  std::vector<bool> on_disk;
  // Twenty names reach kListedFolderBooks, so every lister below is consulted; indexes 0, 4, 8, 12
  // and 16 stay off disk.
  for (int i = 0; i < 20; ++i) {
    const fs::path book = folder / ("Book " + std::to_string(i) + ".PDF");
    if (i % 4 != 0) write_file(book, "x");
    paths.push_back(book.string());
    on_disk.push_back(i % 4 != 0);
  }
  const struct {
    const char* why;
    FolderLister list;
  } cases[] = {
      {"names listed in another case",
       [](const std::string& f, std::size_t wanted, const FolderEntry& entry) {
         // Lowercased names miss the table keyed by "Book N.PDF", so every book falls back to
         // file_exists.
         list_folder(f, wanted, [&](std::string_view name, bool plain) {
           entry(base::text::to_lower_ascii(name), plain);
         });
       }},
      {"a listing that ends after four entries",
       [](const std::string& f, std::size_t wanted, const FolderEntry& entry) {
         // Only four entries reach files_exist; every book the listing did not name is looked up.
         int left = 4;
         list_folder(f, wanted, [&](std::string_view name, bool plain) {
           if (left-- > 0) entry(name, plain);
         });
       }},
      {"every entry of unknown type",
       [](const std::string& f, std::size_t wanted, const FolderEntry& entry) {
         // With plain false, files_exist ignores every name, as it does for links and entries of
         // unknown type.
         list_folder(f, wanted, [&](std::string_view name, bool) { entry(name, false); });
       }},
      {"no listing", [](const std::string&, std::size_t, const FolderEntry&) {}},
      {"the file system's listing", list_folder},
  };
  for (const auto& c : cases) EXPECT_EQ(files_exist(paths, c.list), on_disk) << c.why;

  // What the listing shows as the file itself is not looked up again: that is what a large
  // library saves.
  std::vector<bool> trusted = on_disk;
  // This lister claims "Book 0.PDF", which was never written; files_exist looks up only indexes
  // still false, so the claim shows through as true.
  trusted[0] = true;
  EXPECT_EQ(files_exist(paths, [&](const std::string&, std::size_t,
                                   const FolderEntry& entry) { entry("Book 0.PDF", true); }),
            trusted);
}

TEST_F(FileStat, AnEmptyFile) {
  auto info = file_stat(write_file(dir_.path() / "empty.pdf", ""));
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 0u);
}

class ReadWholeFile : public ::testing::Test {
 protected:
  zorvane::test_support::TempDir dir_;
};

// The buffer is allocated once at the fstat size; once it fills, one probe read returns 0 and
// inserts nothing, so capacity stays equal to size, 16384 included, which matches the probe
// buffer.
TEST_F(ReadWholeFile, GivesTheBytesHeldOnceAtTheirSize) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{300001}}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + 7) % 251);
    auto read = read_whole_file(write_file(dir_.path() / "f.pdf", content));
    ASSERT_TRUE(read.ok()) << size;
    EXPECT_EQ(std::string(read->begin(), read->end()), content) << size;
    // No second buffer grown to find the end: a large book must not cost twice its size.
    EXPECT_EQ(read->capacity(), size) << size;
  }
}

TEST_F(ReadWholeFile, ReadsPastAStatedSizeThatIsWrong) {
  // The kernel states a size of 0 for its own files, which still have content; the stack is
  // the last lines of the map.
  auto read = read_whole_file("/proc/self/maps");
  // A stated size of 0 makes the buffer full from the start, so every read goes through the probe
  // and is appended until read returns 0.
  ASSERT_TRUE(read.ok());
  EXPECT_NE(std::string(read->begin(), read->end()).find("[stack]"), std::string::npos);
}

TEST_F(ReadWholeFile, FailuresAreIo) {
  // Opening a directory read-only succeeds; its read fails instead, and os_error still reports io.
  for (const auto& p : {dir_.path() / "missing.pdf", dir_.path()}) {
    auto read = read_whole_file(p);
    ASSERT_FALSE(read.ok()) << p;
    EXPECT_EQ(app_error_kind(read.error()), "io") << p;
  }
}

class HashFile : public ::testing::Test {
 protected:
  zorvane::test_support::TempDir dir_;
};

TEST_F(HashFile, HashesTheWholeContent) {
  EXPECT_EQ(*hash_file(write_file(dir_.path() / "empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*hash_file(write_file(dir_.path() / "abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Across chunk boundaries: two full chunks and a tail.
  std::string big(2 * 262'144 + 7, '\0');
  // hash_file reads this as two 262'144-byte chunks, then 7 bytes, then a 0-byte read that ends
  // the loop.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  EXPECT_EQ(*hash_file(write_file(dir_.path() / "big", big)), base::sha256_hex(big));
}

TEST_F(HashFile, FailuresAreIo) {
  for (const auto& p : {dir_.path() / "missing", dir_.path()}) {
    auto r = hash_file(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(app_error_kind(r.error()), "io") << p;
  }
}

TEST_F(HashFile, LogsEachHashAtDebugLevel) {
  // Only debug records under zorvane_lib are captured; hash_file writes exactly one, its byte
  // count taken from the running total.
  zorvane::test_support::LogCapture log("zorvane_lib=debug");
  const auto path = write_file(dir_.path() / "a.pdf", "abc");
  ASSERT_TRUE(hash_file(path).ok());
  ASSERT_EQ(log.bodies().size(), 1u);
  EXPECT_EQ(log.bodies()[0],
            " DEBUG zorvane_lib::documents: file hashed path=" + path.string() + " bytes=3");
}

}  // namespace
}  // namespace zorvane::documents
