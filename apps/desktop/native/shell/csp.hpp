#pragma once
// The content security policy of the window's pages.
#include <span>
#include <string>
#include <string_view>

#include "native/shell/asset_table.hpp"

namespace zorvane::shell {

// connect-src is 'self' alone: the bridge's only connection is the one-shot byte
// fetch from the app origin, and PDF.js fetches its character maps and standard
// fonts from there too. Script messages are not connections.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
    "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "connect-src 'self'";

// The header value for a page: the configured policy with the page's script
// entries appended to script-src and its style entries to style-src (each
// directive that gains a source is made to list 'self').
std::string csp_header(std::string_view configured, std::span<const CspEntry> entries);

}  // namespace zorvane::shell
