/*
 * Number checks JSON's number grammar one byte at a time: start takes the first byte, feed refuses
 * any byte the grammar forbids, and complete says whether the bytes so far end a number. When
 * measured, digit keeps bounded significant digits, their place and the exponent for
 * beyond_double.
 */
#include "base/json_lexical.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zorvane::base::json_lexical {

namespace {
// A number of 309 digits before the point may pass the largest double; one of more does.
constexpr std::int64_t kDoubleDigits = 309;
}  // namespace

bool Number::start(unsigned char c, bool measured) {
  if (c == '-') {
    at_ = At::Minus;
  } else if (is_digit(c)) {
    at_ = c == '0' ? At::Zero : At::Int;
  } else {
    return false;
  }
  measured_ = measured;
  if (measured_) {
    digits_.clear();
    sticky_ = false;
    negative_exponent_ = false;
    int_digits_ = 0;
    point_zeros_ = 0;
    exponent_ = 0;
    if (at_ == At::Int) digit(c);
  }
  return true;
}

void Number::digit(unsigned char c) {
  switch (at_) {
    case At::Int:
      ++int_digits_;
      break;
    case At::Fraction:
      // Zeros right after the point, before any significant digit, only shift the magnitude: 0.005
      // counts two point zeros and keeps "5".
      if (int_digits_ == 0 && digits_.empty() && c == '0') {
        ++point_zeros_;
        return;
      }
      break;
    case At::Exponent:
      // Clamped so a run of exponent digits cannot overflow int64.
      exponent_ = std::min<std::int64_t>(exponent_ * 10 + (c - '0'), 1'000'000'000'000);
      return;
    default:
      return;
  }
  if (digits_.size() < kDigits) {
    digits_.push_back(static_cast<char>(c));
  } else if (c != '0') {
    sticky_ = true;
  }
}

bool Number::feed(unsigned char c) {
  const bool is_exp = c == 'e' || c == 'E';
  switch (at_) {
    case At::Minus:
      if (!is_digit(c)) return false;
      at_ = c == '0' ? At::Zero : At::Int;
      break;
    case At::Zero:
    case At::Int:
      if (c == '.') {
        at_ = At::Point;
      } else if (is_exp) {
        at_ = At::E;
      } else if (!is_digit(c) || at_ == At::Zero) {
        // A leading '0' takes no further digit.
        return false;
      }
      break;
    case At::Point:
    case At::Fraction:
      if (is_digit(c)) {
        at_ = At::Fraction;
      } else if (is_exp && at_ == At::Fraction) {
        at_ = At::E;
      } else {
        return false;
      }
      break;
    case At::E:
      if (c == '+' || c == '-') {
        at_ = At::ESign;
        negative_exponent_ = c == '-';
        return true;
      }
      [[fallthrough]];
    case At::ESign:
    case At::Exponent:
      if (!is_digit(c)) return false;
      at_ = At::Exponent;
      break;
  }
  if (measured_ && is_digit(c)) digit(c);
  return true;
}

bool Number::complete() const {
  // Minus, Point, E and ESign still await a digit.
  return at_ == At::Zero || at_ == At::Int || at_ == At::Fraction || at_ == At::Exponent;
}

bool Number::beyond_double() const {
  if (digits_.empty()) return false;  // zero
  // The count of digits before the value's point: 1234.5e2 gives 4 + 2 = 6 (123450), and 0.005
  // gives -2.
  const std::int64_t magnitude = (int_digits_ > 0 ? int_digits_ : -point_zeros_) +
                                 (negative_exponent_ ? -exponent_ : exponent_);
  if (magnitude != kDoubleDigits) return magnitude > kDoubleDigits;
  // Only at exactly 309 digits must the digits be read as a double; sticky_ appends a 1 so dropped
  // nonzero digits still push the value past the largest double.
  const std::string text = "0." + digits_ + (sticky_ ? "1" : "") + "e309";
  double value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  return read.ec != std::errc() || !std::isfinite(value);
}

}  // namespace zorvane::base::json_lexical
