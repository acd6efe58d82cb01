/*
 * Parses semantic version text and orders versions by precedence. parse_semver first cuts off the
 * build part after '+', then the pre-release part after the first '-', then reads exactly three
 * dot-separated numbers. Numbers and identifiers both refuse leading zeros where semver forbids
 * them. compare ranks the numeric core first and then the pre-release identifiers; the build part
 * never affects the order.
 */
#include "native/shell/updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace zorvane::shell::updater {

namespace {

bool all_digits(std::string_view s) {
  // An empty string is not all digits, so an empty part is never taken as a number.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> number(std::string_view s) {
  // "0" passes but "01" does not. A value too large for uint64 makes from_chars report an error,
  // giving nullopt.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits on dots. Each part must be non-empty and made of [0-9A-Za-z-], so "a..b" or a trailing
// dot is refused. numeric_rule also refuses numeric parts with a leading zero, such as "01", and
// applies to pre-release parts but not build parts.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    // With no dot left, dot is npos, so the length is huge and substr takes the rest of the text.
    const std::string_view part = s.substr(start, dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), identifier_char))
      return std::nullopt;
    if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build is removed first because build identifiers may contain '-', which must not be read
  // as the start of a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), false)) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // The first '-' starts the pre-release, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

int compare(const SemVer& a, const SemVer& b) {
  const auto three = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = three(a.major, b.major)) return c;
  if (int c = three(a.minor, b.minor)) return c;
  if (int c = three(a.patch, b.patch)) return c;
  // If either side has no pre-release, the release ranks higher: a plain 1.0.0 against 1.0.0-rc
  // gives 1 - 0 = 1, and two releases give 0.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() - b.pre.empty();
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // With leading zeros excluded, a longer digit string is the larger number: "2" vs "11" gives
      // -1. This also avoids converting values that could overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // When every shared identifier is equal, the longer list ranks higher, so "alpha" < "alpha.1".
  return three(a.pre.size(), b.pre.size());
}

}  // namespace zorvane::shell::updater
