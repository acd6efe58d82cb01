#pragma once
// JSON's lexical rules in one place, byte by byte, for the readers that check text themselves
// before (or instead of) the parser: hex digits, the UTF-8 the parser takes, surrogates, and a
// number's grammar and whether it passes a double's range.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvane::base::json_lexical {

namespace detail {
constexpr std::array<std::int8_t, 256> kHexDigits = [] {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c >= '0' && c <= '9'   ? static_cast<std::int8_t>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<std::int8_t>(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? static_cast<std::int8_t>(c - 'A' + 10)
                                  : -1;
  }
  return t;
}();
}  // namespace detail

// The value of a hex digit, or -1.
constexpr int hex_digit(unsigned char c) { return detail::kHexDigits[c]; }

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A code unit, or -1 where an escape had none.
constexpr bool is_high_surrogate(int code) { return code >= 0xD800 && code <= 0xDBFF; }
constexpr bool is_low_surrogate(int code) { return code >= 0xDC00 && code <= 0xDFFF; }

// The well-formed UTF-8 sequence a byte past ASCII begins: its length in bytes (0 when the
// byte begins none) and the range of the byte after it; the bytes after that are 80–BF. No
// overlong form, no surrogate, no code point past U+10FFFF.
struct Utf8Lead {
  std::uint8_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

constexpr Utf8Lead utf8_lead(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c >= 0xE0 && c <= 0xEF) {
    return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// A number read a byte at a time: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, and, when
// measured, whether its magnitude is beyond a double's (a number too small to tell from zero
// is not). Memory stays bounded however long the number is.
class Number {
 public:
  // Starts a number at `c`; false when no number starts with it.
  bool start(unsigned char c, bool measured);
  // Whether `c` continues the number.
  bool feed(unsigned char c);
  // The bytes so far are a whole number.
  bool complete() const;
  // Measured only: the number is beyond a double's range.
  bool beyond_double() const;

 private:
  enum class At : std::uint8_t { Minus, Zero, Int, Point, Fraction, E, ESign, Exponent };
  // Significant digits kept, enough to tell whether the number passes the largest double.
  static constexpr std::size_t kDigits = 330;
  void digit(unsigned char c);

  At at_ = At::Int;
  bool measured_ = false;
  // The significant digits (bounded, `sticky_` when a further one is not 0), how many of them
  // stand before the point, the zeros after the point before the first of them, the exponent.
  std::string digits_;
  bool sticky_ = false;
  bool negative_exponent_ = false;
  std::int64_t int_digits_ = 0;
  std::int64_t point_zeros_ = 0;
  std::int64_t exponent_ = 0;
};

}  // namespace zorvane::base::json_lexical
