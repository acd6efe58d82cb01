/*
 * Answers a page request from the embedded asset table. The path is trimmed and percent-decoded
 * into a key, the key is tried with fallbacks, the record is decompressed, and a content type and
 * headers are attached. serve_asset drives the other functions. resolve_asset_key always returns a
 * key, so a missing file is served as the start page unless the table lacks that too. The content
 * type is taken from the body's leading bytes first and from the key's extension second, and only
 * keys ending in ".html" get a Content-Security-Policy header.
 */
#include "native/shell/asset_server.hpp"

#include <array>

#include "base/text.hpp"
#include "base/url.hpp"
#include "native/shell/csp.hpp"

namespace zorvane::shell {

namespace {

// Spelled out: g++ 12 warns falsely (-Wrestrict) on "/" + std::string(s).
std::string slash_then(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 1);
  out.push_back('/');
  out.append(s);
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Tests the size first, so substr is never asked to read past the end and never throws.
bool starts_with_bytes(std::string_view body, std::string_view magic, std::size_t at = 0) {
  return body.size() >= at + magic.size() && body.substr(at, magic.size()) == magic;
}

// Returns an empty view when no signature matches, which tells the caller to fall back to the
// extension.
std::string_view sniffed_type(std::string_view body) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(body, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(body, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_bytes(body, "GIF87a"sv) || starts_with_bytes(body, "GIF89a"sv))
    return "image/gif";
  // A "RIFF" container counts only when "WEBP" also appears at offset 8.
  if (starts_with_bytes(body, "RIFF"sv) && starts_with_bytes(body, "WEBP"sv, 8))
    return "image/webp";
  // A body starting with "BM" counts only when it is longer than 14 bytes.
  if (starts_with_bytes(body, "BM"sv) && body.size() > 14) return "image/bmp";
  if (starts_with_bytes(body, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(body, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(body, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(body, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with_bytes(body, "OTTO"sv)) return "font/otf";
  return {};
}

}  // namespace

// Valid UTF-8 is returned as decoded. Otherwise the text is rebuilt one code point at a time:
// decode_utf8 advances pos and yields a replacement for a bad sequence, so "/caf%E9" becomes
// "/caf" followed by U+FFFD.
std::string decode_url_path(std::string_view path) {
  std::string bytes = base::url::percent_decode(path);
  if (base::text::is_valid_utf8(bytes)) return bytes;
  std::string text;
  for (std::size_t pos = 0; pos < bytes.size();) {
    base::text::append_utf8(text, base::text::decode_utf8(bytes, pos));
  }
  return text;
}

std::string path_of_url(std::string_view url) {
  // Text with no "://" has no path, e.g. "not a url" gives "/".
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  std::string_view rest = url.substr(scheme_end + 3);
  const auto path_start = rest.find_first_of("/?#");
  if (path_start == std::string_view::npos) return "/";
  rest = rest.substr(path_start);
  if (rest.front() != '/') return slash_then(rest);
  return std::string(rest);
}

std::string resolve_asset_key(const AssetTable& table, std::string_view path) {
  // The cut happens before decoding, so an escaped "%3F" stays part of the name.
  const std::size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  // Only one trailing slash is dropped: "/docs/" becomes "/docs", while "/docs//" becomes
  // "/docs/".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = decode_url_path(path);
  std::string key;
  // Both "" and "/" decode to nothing and map to the start page.
  if (decoded.empty()) {
    key = "/index.html";
  } else {
    std::string_view rest = decoded;
    // One leading slash is dropped and exactly one is added back, so "index.html" and
    // "/index.html" give the same key.
    if (rest.front() == '/') rest.remove_prefix(1);
    key = slash_then(rest);
  }
  // The first candidate in the table wins: "/about" gives "/about.html" and "/docs" gives
  // "/docs/index.html".
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (table.contains(candidate)) return candidate;
  }
  // Returned even when the table lacks it; serve_asset then reports the request as not found.
  return "/index.html";
}

std::string asset_content_type(std::string_view key, std::string_view body) {
  if (auto sniffed = sniffed_type(body); !sniffed.empty()) return std::string(sniffed);
  // Suffixes are tried in array order, and the first match decides.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kByExtension{{
      {".svg", "image/svg+xml"},
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".ico", "image/vnd.microsoft.icon"},
  }};
  for (const auto& [extension, type] : kByExtension) {
    if (ends_with(key, extension)) return std::string(type);
  }
  return "text/html";
}

base::Result<AssetResponse, std::string> serve_asset(const AssetServer& server,
                                                     const AssetRequest& request) {
  const std::string key = resolve_asset_key(server.table, request.path);
  // get gives nullopt both for a missing key and for a corrupt record, so contains tells the two
  // apart.
  auto body = server.table.get(key);
  if (!body) {
    // The not-found text names the request path, while the corrupt text names the resolved key.
    if (!server.table.contains(key)) return base::err("asset not found: " + request.path);
    return base::err("asset cannot be decompressed: " + key);
  }
  AssetResponse response;
  response.content_type = asset_content_type(key, *body);
  // Added to every response, whatever its type.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(server.origin));
  // Only pages get a policy; their sources are the table's global entries followed by the page's
  // own.
  if (ends_with(key, ".html")) {
    const auto entries = server.table.csp_entries(key);
    response.headers.emplace_back("Content-Security-Policy", csp_header(server.policy, entries));
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace zorvane::shell
