/*
 * Turns a file: URL into an absolute local path, or nullopt when the scheme, host or an escaped
 * slash rules it out. The scheme match ignores case, back slashes become slashes and any query or
 * fragment is cut off. An authority must be empty or localhost. Dot segments, percent-escaped ones
 * included, are resolved on the raw text, and only then is each surviving segment decoded and
 * joined with slashes.
 */
#include "native/documents/file_url.hpp"

#include <vector>

#include "base/text.hpp"
#include "base/url.hpp"

namespace zorvane::documents {
namespace {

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
    const std::string host =
        base::text::to_lower_ascii(base::url::percent_decode(path.substr(0, slash)));
    if (!host.empty() && host != "localhost") return std::nullopt;
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }

  // A separator hidden as "%2F" would turn into one after "." and ".." were resolved
  // (a/..%2F..%2Fetc): such a URL names no path of ours.
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    if (base::text::to_lower_ascii(path.substr(at, 3)) == "%2f") return std::nullopt;
  }

  // Resolve "." and ".." segments (escaped dots included) before decoding.
  std::vector<std::string_view> segments;
  // Skipping the leading slash keeps the first segment from being empty; a URL without one, such
  // as "file:a/b", still yields "/a/b".
  std::size_t start = path.starts_with('/') ? 1 : 0;
  bool trailing_slash = false;
  // Using <= visits the empty segment after a trailing slash, which is pushed and makes out end in
  // "/", so "/a/" stays "/a/".
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view seg = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const bool last = slash == std::string_view::npos;
    if (is_double_dot(seg)) {
      // A ".." at the root has nothing to pop and is dropped, so no path climbs above "/".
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
    out += base::url::percent_decode(seg);
  }
  // Popping everything leaves out empty: "/.." gives "/", and "/a/b/.." gives "/a/" through
  // trailing_slash.
  if (out.empty() || trailing_slash) out.push_back('/');
  return out;
}

}  // namespace zorvane::documents
