#include "native/documents/file_url.hpp"

#include <vector>

#include "base/text.hpp"

namespace zorvane::documents {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as they are, as URL parsers leave them.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool is_single_dot(std::string_view seg) {
  return seg == "." || base::text::to_lower_ascii(seg) == "%2e";
}

bool is_double_dot(std::string_view seg) {
  const std::string lower = base::text::to_lower_ascii(seg);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace

std::optional<std::string> file_url_to_path(std::string_view url) {
  constexpr std::string_view kScheme = "file:";
  if (url.size() < kScheme.size() ||
      base::text::to_lower_ascii(url.substr(0, kScheme.size())) != kScheme) {
    return std::nullopt;
  }
  std::string rest(url.substr(kScheme.size()));
  // Back slashes count as slashes in file URLs.
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  if (const auto end = rest.find_first_of("?#"); end != std::string::npos) rest.resize(end);

  std::string_view path = rest;
  if (path.starts_with("//")) {
    path.remove_prefix(2);
    const auto slash = path.find('/');
    const std::string host = base::text::to_lower_ascii(percent_decode(path.substr(0, slash)));
    if (!host.empty() && host != "localhost") return std::nullopt;
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }

  // Resolve "." and ".." segments (escaped dots included) before decoding, so
  // a decoded "%2F" can never make a new segment.
  std::vector<std::string_view> segments;
  std::size_t start = path.starts_with('/') ? 1 : 0;
  bool trailing_slash = false;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view seg = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const bool last = slash == std::string_view::npos;
    if (is_double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      trailing_slash = last;
    } else if (is_single_dot(seg)) {
      trailing_slash = last;
    } else {
      segments.push_back(seg);
      trailing_slash = false;
    }
    if (last) break;
    start = slash + 1;
  }

  std::string out;
  for (const auto seg : segments) {
    out.push_back('/');
    out += percent_decode(seg);
  }
  if (out.empty() || trailing_slash) out.push_back('/');
  return out;
}

}  // namespace zorvane::documents
