// Libraries loaded on first use: what a caller sees when one or a function of it is missing.
#include "base/shared_library.hpp"

#include <cstring>

#include <gtest/gtest.h>

namespace zorvane::base {
namespace {

TEST(SharedLibraryTest, MissingLibraryOrSymbolIsANamedError) {
  struct Case {
    const char* soname;
    const char* symbol;
    std::string error_start;  // empty: binds
  };
  // Three cases: a library and symbol that both exist, a library that cannot be opened, and an
  // open library that lacks the symbol.
  const Case cases[] = {
      {"libc.so.6", "strlen", ""},
      {"libzorvane-absent.so.1", "strlen",
       "libzorvane-absent.so.1 cannot be loaded: libzorvane-absent.so.1: cannot open shared object "
       "file"},
      {"libc.so.6", "zorvane_absent_function", "libc.so.6 has no symbol zorvane_absent_function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.symbol);
    auto library = SharedLibrary::open(c.soname);
    decltype(&std::strlen) function = nullptr;
    // An open failure is rewrapped as the bind's result type, so both kinds of failure reach the
    // same checks below.
    Result<void, std::string> bound = library ? library->bind(function, c.symbol)
                                              : Result<void, std::string>(err(library.error()));
    if (c.error_start.empty()) {
      ASSERT_TRUE(bound) << bound.error();
      EXPECT_EQ(function("four"), 4u);
    } else {
      ASSERT_FALSE(bound);
      // Only the start is compared, because the loader's own reason text continues past it.
      EXPECT_EQ(bound.error().substr(0, c.error_start.size()), c.error_start) << bound.error();
      // A failed lookup must leave the pointer as it was.
      EXPECT_EQ(function, nullptr);
    }
  }
}

}  // namespace
}  // namespace zorvane::base
