/*
 * Checks percent_decode on fixed inputs, including malformed and truncated escapes. Each encoder
 * is checked over all 256 byte values against the set of bytes it should keep. A few whole texts
 * cover escaping of separators, '%' and UTF-8 bytes, and the joining of form pairs.
 */
#include "base/url.hpp"

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zorvane::base::url {
namespace {

TEST(PercentDecode, Cases) {
  struct Case {
    const char* in;
    // out is a std::string so an expected result can hold an embedded zero byte, as the "%00x"
    // case needs.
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

TEST(PercentEncode, EachEncoderKeepsItsOwnBytes) {
  const std::string letters_digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    const char* name;
    std::function<std::string(std::string_view)> encode;
    std::string kept;    // every other byte is written as %XX, but for ...
    bool space_as_plus;  // ... a space written as "+"
  };
  const Case cases[] = {
      {"unreserved", encode_keeping_unreserved, letters_digits + "-._~", false},
      {"path characters", encode_keeping_path_characters, letters_digits + "!$&'()*+,-.:;=@[]^_|~",
       false},
      {"form",
       [](std::string_view s) {
         // An empty name makes the output start with "=", and substr(1) drops it to leave only the
         // encoded value.
         return form_encode({{"", s}}).substr(1);
       },
       letters_digits + "*-._", true},
  };
  for (const auto& c : cases) {
    // Every byte value is tried, so a byte that an encoder keeps when it should escape it, or
    // escapes when it should keep it, fails here.
    for (int byte = 0; byte < 256; ++byte) {
      const char ch = static_cast<char>(byte);
      SCOPED_TRACE(std::string(c.name) + " byte " + std::to_string(byte));
      std::string expected;
      if (c.kept.find(ch) != std::string::npos) {
        expected = std::string(1, ch);
      } else if (ch == ' ' && c.space_as_plus) {
        expected = "+";
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // The expected escape is built here with its own upper-case table rather than taken from
        // the code under test.
        expected = {'%', kHex[byte >> 4], kHex[byte & 15]};
      }
      EXPECT_EQ(c.encode(std::string_view(&ch, 1)), expected);
    }
  }
}

TEST(PercentEncode, WholeTexts) {
  EXPECT_EQ(encode_keeping_path_characters("My Book (1920) #2?.pdf"),
            "My%20Book%20(1920)%20%232%3F.pdf");
  // The '%' of "%20" is itself escaped, giving "%2520", so decoding returns the literal text
  // instead of a space.
  EXPECT_EQ(encode_keeping_path_characters("a/b\\c%20\xC3\xA9"), "a%2Fb%5Cc%2520%C3%A9");
  EXPECT_EQ(encode_keeping_unreserved("My Book (1920).pdf"), "My%20Book%20%281920%29.pdf");
  EXPECT_EQ(form_encode({{"fl[]", "title"}, {"q", "a b&c=d"}, {"", ""}}),
            "fl%5B%5D=title&q=a+b%26c%3Dd&=");
  // With no pairs, no separator or "=" is written, and the result is empty.
  EXPECT_EQ(form_encode({}), "");
}

}  // namespace
}  // namespace zorvane::base::url
