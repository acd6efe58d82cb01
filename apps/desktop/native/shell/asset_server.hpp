#pragma once
// Answers the requests of the app origin from the asset table: one typed
// request in, one typed response out, no window needed.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "native/shell/asset_table.hpp"

namespace zorvane::shell {

inline constexpr std::string_view kAppScheme = "zorvane";
inline constexpr std::string_view kAppOrigin = "zorvane://localhost";
inline constexpr std::string_view kStartPage = "zorvane://localhost/index.html";

struct AssetRequest {
  std::string path;  // the URL's path; a query or fragment after it is ignored
};

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct AssetServer {
  const AssetTable& table;
  std::string_view policy;  // the configured content security policy
  std::string_view origin = kAppOrigin;
};

// Serving: path cut at "?" or "#", one trailing "/" dropped, percent escapes
// decoded (invalid UTF-8 replaced), then the key, key + ".html",
// key + "/index.html" and finally the start page.
// An error text when nothing answers or the record cannot be decompressed.
base::Result<AssetResponse, std::string> serve_asset(const AssetServer& server,
                                                     const AssetRequest& request);

// The path of a URL with its query and fragment: "zorvane://localhost/a?b" → "/a?b".
std::string path_of_url(std::string_view url);

// The key that answers `path` (the fallbacks above); "/index.html" when nothing else does.
std::string resolve_asset_key(const AssetTable& table, std::string_view path);

// The path as text: percent escapes decoded, invalid UTF-8 replaced with U+FFFD.
std::string decode_url_path(std::string_view path);

// By file signature (fonts, images), then by extension; anything unknown is "text/html".
std::string asset_content_type(std::string_view key, std::string_view body);

}  // namespace zorvane::shell
