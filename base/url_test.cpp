#include "base/url.hpp"

#include <gtest/gtest.h>

namespace zorvane::base::url {
namespace {

TEST(PercentDecode, Cases) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"My%20Book.pdf", "My Book.pdf"},
      {"%e4%b8%ad", "\xe4\xb8\xad"},
      {"%E4%B8%AD", "\xe4\xb8\xad"},
      {"100%", "100%"},
      {"%2", "%2"},
      {"%zz%41", "%zzA"},
      {"a%2", "a%2"},
      {"%00x", std::string("\0x", 2)},
      {"%ff", "\xff"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode(c.in), c.out);
  }
}

}  // namespace
}  // namespace zorvane::base::url
