/*
 * Tests unpack_tar_gz with archives built entry by entry by tar_gz. A well-formed layout must
 * unpack with working symlinks, hardlinks and the execute bit. Each entry that would escape the
 * destination must be refused with its reason and leave nothing beside the destination. Data that
 * is not a gzip tar, or a tar cut off midway, must fail.
 */
#include "native/shell/updater/unpack.hpp"

#include <gtest/gtest.h>

#include "native/shell/updater/test_release.hpp"

namespace zorvane::shell::updater {
namespace {

using namespace zorvane::test_support;
using Kind = TarEntry::Kind;

// tar_gz gives every entry mode 0755, so the execute bit shows that permissions are kept; the
// symlink and the hardlink must read back the same bytes as the file they point to.
TEST(Unpack, UnpacksFilesFoldersAndLinksThatStayInside) {
  TempDir dir;
  const fs::path dest = dir.path() / "dest";
  fs::create_directories(dest);
  auto r = unpack_tar_gz(tar_gz({{"./", Kind::Folder},
                                 {"app/", Kind::Folder},
                                 {"app/zorvane", Kind::File, "#!/bin/sh\n"},
                                 {"app/lib/", Kind::Folder},
                                 {"app/lib/current", Kind::Symlink, "../zorvane"},
                                 {"app/copy", Kind::Hardlink, "app/zorvane"}}),
                         dest);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(dest / "app/zorvane"), "#!/bin/sh\n");
  EXPECT_EQ(read_file(dest / "app/lib/current"), "#!/bin/sh\n");
  EXPECT_EQ(read_file(dest / "app/copy"), "#!/bin/sh\n");
  EXPECT_NE(fs::status(dest / "app/zorvane").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

// The last case passes every name check ("app/dir" -> "." resolves to "app"), so its refusal can
// only come from the disk writer's symlink option; only the refusal is checked, not its text.
TEST(Unpack, RefusesEntriesThatLeaveTheFolder) {
  struct Case {
    std::vector<TarEntry> entries;
    const char* error;
  };
  const Case cases[] = {
      {{{"/tmp/zorvane-escape", Kind::File, "x"}}, "leaves the update's folder"},
      {{{"app/../../zorvane-escape", Kind::File, "x"}}, "leaves the update's folder"},
      {{{"../zorvane-escape", Kind::File, "x"}}, "leaves the update's folder"},
      {{{"app/up", Kind::Symlink, "../../outside"}}, "links outside the update's folder"},
      {{{"app/abs", Kind::Symlink, "/etc/passwd"}}, "links outside the update's folder"},
      {{{"app/hard", Kind::Hardlink, "../outside"}}, "links outside the update's folder"},
      {{{"app/fifo", Kind::Fifo}}, "is not a file, folder or link"},
      // A link inside followed by an entry written through it.
      {{{"app/", Kind::Folder}, {"app/dir", Kind::Symlink, "."}, {"app/dir/f", Kind::File, "x"}},
       nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // dest sits two levels down, so "../zorvane-escape" and "app/../../zorvane-escape" (both
    // normalise to "../zorvane-escape") would land in "a", where the scan below finds them.
    const fs::path dest = dir.path() / "a" / "dest";
    fs::create_directories(dest);
    auto r = unpack_tar_gz(tar_gz(c.entries), dest);
    const std::string first = c.entries.front().name;
    if (c.error) {
      ASSERT_FALSE(r) << first;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << first << ": " << r.error();
    } else {
      EXPECT_FALSE(r) << "written through a link";
    }
    // Nothing landed beside the destination.
    std::vector<fs::path> outside;
    for (const auto& e : fs::directory_iterator(dir.path() / "a")) {
      if (e.path() != dest) outside.push_back(e.path());
    }
    EXPECT_TRUE(outside.empty()) << first;
    // Catches the absolute-name case, which would have written outside the temporary folder
    // altogether.
    EXPECT_FALSE(fs::exists("/tmp/zorvane-escape"));
  }
}

// Half of a valid archive must fail rather than unpack part of it and report success.
TEST(Unpack, RefusesWhatIsNotAGzipTar) {
  TempDir dir;
  EXPECT_FALSE(unpack_tar_gz("plain text, not an archive", dir.path()));
  const std::string archive = tar_gz({{"app/zorvane", Kind::File, std::string(4000, 'z')}});
  EXPECT_FALSE(unpack_tar_gz(archive.substr(0, archive.size() / 2), dir.path()));
}

}  // namespace
}  // namespace zorvane::shell::updater
