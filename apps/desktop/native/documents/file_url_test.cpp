/*
 * Checks file_url_to_path against URLs that must give a local path and URLs that must give none,
 * naming the failing URL in each assertion.
 */
#include "native/documents/file_url.hpp"

#include <gtest/gtest.h>

namespace zorvane::documents {
namespace {

// Each pair runs through the host, escape, query, fragment and dot-segment rules together; an
// empty authority with no path still gives the root "/".
TEST(FileUrl, LocalPaths) {
  const struct {
    const char* url;
    const char* path;
  } cases[] = {
      {"file:///tmp/My%20Book.pdf", "/tmp/My Book.pdf"},
      {"file://localhost/tmp/a.pdf", "/tmp/a.pdf"},
      {"file://LOCALHOST/tmp/a.pdf", "/tmp/a.pdf"},
      {"file:/tmp/a.pdf", "/tmp/a.pdf"},
      {"file:///tmp/a.pdf?x=1#page=2", "/tmp/a.pdf"},
      {"file:///tmp/x/../y/./a.pdf", "/tmp/y/a.pdf"},
      {"file:///tmp/x/%2E%2e/a.pdf", "/tmp/a.pdf"},
      {"file:///../a.pdf", "/a.pdf"},
      {"file:///tmp/caf%C3%A9.pdf", "/tmp/caf\xC3\xA9.pdf"},
      {"file:///tmp/100%25.pdf", "/tmp/100%.pdf"},
      {"file:///tmp/bad%zz.pdf", "/tmp/bad%zz.pdf"},
      {"file:///tmp/%FF.pdf", "/tmp/\xFF.pdf"},  // not UTF-8: the caller decides
      {"file://", "/"},
  };
  for (const auto& c : cases) {
    auto path = file_url_to_path(c.url);
    ASSERT_TRUE(path.has_value()) << c.url;
    EXPECT_EQ(*path, c.path) << c.url;
  }
}

// Only an empty host or "localhost" counts as local, so even a loopback address is refused, as are
// other schemes, bare paths and escaped separators.
TEST(FileUrl, NotLocal) {
  for (const char* url : {"file://server/share/a.pdf", "file://127.0.0.1/a.pdf",
                          "http://localhost/a.pdf", "/tmp/a.pdf", "fil:///a.pdf",
                          // An escaped separator would only appear after ".." was resolved.
                          "file:///tmp/x/..%2F..%2Fetc/passwd", "file:///tmp/a%2fb.pdf",
                          "file:///tmp/x/%2e%2e%2F%2e%2e%2Fetc/passwd"}) {
    EXPECT_FALSE(file_url_to_path(url).has_value()) << url;
  }
}

}  // namespace
}  // namespace zorvane::documents
