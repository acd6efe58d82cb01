/*
 * Runs copy_into_library, remove_interrupted_copies and is_inside against real files in a
 * temporary folder. Each copy test starts with no library folder, so the first copy also creates
 * it with its parents. library_files lists the folder sorted, which shows both the finished copy
 * and any temporary left beside it.
 */
#include "native/documents/library_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "native/documents/test_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::documents {
namespace {

using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;

// 64 lower-case hex digits, the shape is_copy_temp_name requires for a copy's temporary.
constexpr std::string_view kHash =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class LibraryCopy : public ::testing::Test {
 protected:
  fs::path library() const { return dir_.path() / "data" / "library"; }
  std::vector<std::string> library_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(library())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  zorvane::test_support::TempDir dir_;
};

// The upper-case ".PDF" becomes ".pdf" in the name, and the 0640 permission bits are carried over;
// only the final name is left, with no temporary.
TEST_F(LibraryCopy, CopiesUnderTheHashWithTheLowerCasedExtension) {
  const auto source = write_file(dir_.path() / "in" / "Book.PDF", "%PDF-1.4 content");
  ::chmod(source.c_str(), 0640);
  auto target = copy_into_library(source, library(), kHash);  // creates the folder and parents
  ASSERT_TRUE(target.ok()) << app_error_message(target.error());
  EXPECT_EQ(*target, library() / (std::string(kHash) + ".pdf"));
  EXPECT_EQ(read_file(*target), "%PDF-1.4 content");
  struct stat st {};
  ASSERT_EQ(::stat(target->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(library_files(), std::vector<std::string>{std::string(kHash) + ".pdf"});
}

TEST_F(LibraryCopy, ASourceWithoutExtensionBecomesPdf) {
  const auto source = write_file(dir_.path() / "in" / "book", "x");
  EXPECT_EQ(copy_into_library(source, library(), kHash)->filename(), std::string(kHash) + ".pdf");
}

// "original" and "sameSize" are both 8 bytes, so the existing file counts as finished and keeps
// its own content.
TEST_F(LibraryCopy, AFinishedCopyIsReused) {
  const auto source = write_file(dir_.path() / "in" / "a.pdf", "original");
  const auto existing = write_file(library() / (std::string(kHash) + ".pdf"), "sameSize");
  auto target = copy_into_library(source, library(), kHash);
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(*target, existing);
  EXPECT_EQ(read_file(existing), "sameSize");  // not copied again
}

// A copy cut short by a crash has the final name but not the whole content.
TEST_F(LibraryCopy, ATargetOfAnotherSizeIsReplaced) {
  // 14 bytes against 7, so a new copy is renamed over the old file and its path reads the whole
  // book.
  const auto source = write_file(dir_.path() / "in" / "a.pdf", "the whole book");
  const auto partial = write_file(library() / (std::string(kHash) + ".pdf"), "the who");
  auto target = copy_into_library(source, library(), kHash);
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(read_file(partial), "the whole book");
  EXPECT_EQ(library_files(), std::vector<std::string>{std::string(kHash) + ".pdf"});
}

// All three failures are io errors: the source cannot be opened, the source is a folder rather
// than a regular file, or the library folder cannot be made.
TEST_F(LibraryCopy, FailuresAreIoAndLeaveNothingBehind) {
  auto missing = copy_into_library(dir_.path() / "none.pdf", library(), kHash);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(app_error_kind(missing.error()), "io");

  fs::create_directories(dir_.path() / "folder.pdf");
  auto folder = copy_into_library(dir_.path() / "folder.pdf", library(), kHash);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(app_error_kind(folder.error()), "io");
  // The library folder exists by now, since it is made before the source is opened, and holds no
  // temporary.
  EXPECT_TRUE(library_files().empty());

  // The library folder cannot be made: a file stands in its place.
  write_file(dir_.path() / "blocked", "");
  auto blocked = copy_into_library(write_file(dir_.path() / "a.pdf", "x"),
                                   dir_.path() / "blocked" / "lib", kHash);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(app_error_kind(blocked.error()), "io");
}

// Three names match the temporary pattern and are unlocked; every kept name breaks one rule of
// is_copy_temp_name, and a matching folder is passed over because it is not a regular file.
TEST_F(LibraryCopy, InterruptedCopiesAreRemovedAndNothingElse) {
  const std::string hash(kHash);
  const std::vector<std::string> leftovers = {
      "." + hash + ".pdf.Ab3xYz", "." + hash + ".epub.000000",
      "." + hash + "..zzzzzz",  // a source named "x." has an empty extension
  };
  const std::vector<std::string> kept = {
      hash + ".pdf",                               // a finished copy
      "." + hash + ".pdf.Ab3xY",                   // five letters, not six
      "." + hash + ".pdf.Ab3-Yz",                  // mkostemp uses letters and digits only
      "." + hash.substr(1) + ".pdf.Ab3xYz",        // 63 digits
      "." + std::string(64, 'A') + ".pdf.Ab3xYz",  // hashes are lower-case
      "." + hash + ".tar.gz.Ab3xYz",               // an extension has no full stop
      ".notes.txt.Ab3xYz",
  };
  for (const auto& name : leftovers) write_file(library() / name, "partial");
  for (const auto& name : kept) write_file(library() / name, "keep");
  fs::create_directories(library() / ("." + hash + ".pdf.dirdir"));  // not a file
  // A copy in progress (here or in another process) holds a lock on its temporary.
  const std::string running = "." + hash + ".pdf.Runnin";
  write_file(library() / running, "in progress");
  // The lock held here makes flock with LOCK_NB fail in remove_unheld_files, so this temporary
  // survives the first clean-up.
  const int held = ::open((library() / running).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Exactly the three leftovers go: not the locked one, the folder or any kept name.
  EXPECT_EQ(remove_interrupted_copies(library()), leftovers.size());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(library() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(library() / name)) << name;
  EXPECT_TRUE(fs::exists(library() / running));
  EXPECT_TRUE(fs::is_directory(library() / ("." + hash + ".pdf.dirdir")));
  ::close(held);

  // Once the descriptor is closed the lock is gone, so the same temporary now counts as
  // interrupted; a folder that does not exist gives 0.
  EXPECT_EQ(remove_interrupted_copies(library()), 1u);  // the copy ended without its rename
  EXPECT_EQ(remove_interrupted_copies(dir_.path() / "missing"), 0u);
}

// Paths are compared component by component, so "library2" and "lib" do not match "library", a
// trailing slash on the folder is ignored, and a relative path never lies inside an absolute
// folder.
TEST(IsInside, ComparesComponents) {
  const struct {
    const char* path;
    const char* folder;
    bool inside;
  } cases[] = {
      {"/data/library/a.pdf", "/data/library", true},
      {"/data/library/a.pdf", "/data/library/", true},
      {"/data/library/sub/a.pdf", "/data/library", true},
      {"/data/library2/a.pdf", "/data/library", false},
      {"/data/lib", "/data/library", false},
      {"/other/a.pdf", "/data/library", false},
      {"data/library/a.pdf", "/data/library", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

}  // namespace
}  // namespace zorvane::documents
