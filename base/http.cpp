/*
 * Sends HTTP requests through libcurl, loaded at run time on the first request; if loading fails,
 * every request fails with an "unavailable" error. perform validates the request and parses its
 * URL, then runs one hop per redirect: each hop drives its own easy handle in a private multi
 * loop, so a cancel token, a total deadline and a stall limit are checked at least every kPollMs.
 * The header, body and progress callbacks record status, headers, body and the reason for any stop
 * in a Hop, which run_hop turns into one result. Redirects are followed here rather than by
 * libcurl, so credentials can be dropped when the origin changes and the method rewritten for 301
 * to 303.
 */
#include "base/http.hpp"
#include "base/log.hpp"
#include "base/shared_library.hpp"
#include "base/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

namespace zorvane::base::http {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds how long a cancel from another thread waits for the transfer loop to notice it.
constexpr int kPollMs = 50;
// Ten redirects are followed; an eleventh redirect response fails with too-many-redirects.
constexpr int kMaxRedirects = 10;

// libcurl's functions, taken from the library on the first request.
struct Curl {
  // Each pointer has the exact type of the libcurl function it names, so calls through it
  // type-check as direct calls would.
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_strerror) multi_strerror = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_strerror) url_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_free) free = nullptr;
};

Result<Curl, std::string> load_curl() {
  const SharedLibrary lib = ZV_TRY(SharedLibrary::open("libcurl.so.4"));
  Curl c;
  ZV_CHECK(lib.bind(c.global_init, "curl_global_init"));
  ZV_CHECK(lib.bind(c.easy_init, "curl_easy_init"));
  ZV_CHECK(lib.bind(c.easy_cleanup, "curl_easy_cleanup"));
  ZV_CHECK(lib.bind(c.easy_setopt, "curl_easy_setopt"));
  ZV_CHECK(lib.bind(c.easy_strerror, "curl_easy_strerror"));
  ZV_CHECK(lib.bind(c.multi_init, "curl_multi_init"));
  ZV_CHECK(lib.bind(c.multi_cleanup, "curl_multi_cleanup"));
  ZV_CHECK(lib.bind(c.multi_add_handle, "curl_multi_add_handle"));
  ZV_CHECK(lib.bind(c.multi_remove_handle, "curl_multi_remove_handle"));
  ZV_CHECK(lib.bind(c.multi_perform, "curl_multi_perform"));
  ZV_CHECK(lib.bind(c.multi_poll, "curl_multi_poll"));
  ZV_CHECK(lib.bind(c.multi_info_read, "curl_multi_info_read"));
  ZV_CHECK(lib.bind(c.multi_strerror, "curl_multi_strerror"));
  ZV_CHECK(lib.bind(c.url, "curl_url"));
  ZV_CHECK(lib.bind(c.url_cleanup, "curl_url_cleanup"));
  ZV_CHECK(lib.bind(c.url_set, "curl_url_set"));
  ZV_CHECK(lib.bind(c.url_get, "curl_url_get"));
  ZV_CHECK(lib.bind(c.url_strerror, "curl_url_strerror"));
  ZV_CHECK(lib.bind(c.slist_append, "curl_slist_append"));
  ZV_CHECK(lib.bind(c.slist_free_all, "curl_slist_free_all"));
  ZV_CHECK(lib.bind(c.free, "curl_free"));
  // Once, before any handle exists; it sets up the TLS library too.
  c.global_init(CURL_GLOBAL_DEFAULT);
  // Any missing symbol fails the whole load, so a returned Curl has every member set.
  return c;
}

// What a request answers when libcurl is missing; every caller turns it into "offline".
std::string unavailable(const std::string& why) { return "HTTP is unavailable: " + why; }

const Result<Curl, std::string>& loaded_curl() {
  // A function-local static: loaded and, on failure, logged once, with thread-safe initialisation;
  // the outcome is kept for the life of the process, so a missing library is never retried.
  static const Result<Curl, std::string> loaded = [] {
    auto curl = load_curl();
    // The only place that knows why: said once, as every request after fails the same way.
    if (!curl) ZV_ERROR("zorvane_lib::http", unavailable(curl.error()));
    return curl;
  }();
  return loaded;
}

// The functions once loaded_curl() has succeeded: every transfer starts by checking that.
const Curl& curl() { return *loaded_curl(); }

// The deleters go through curl(), which is only valid after a successful load; handles exist only
// once that load has succeeded.
struct EasyDeleter {
  void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl().multi_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* h) const { curl().url_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl().free(s); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

using text::to_lower_ascii;
// Caller-supplied header names may be in any case, while received ones are stored lower-cased.
constexpr auto iequals = text::equals_ignoring_ascii_case;

// A header line's blanks; the line ending stays only at its end.
std::string_view trim(std::string_view s) { return text::trim_bytes(s, " \t\r\n"); }

// RFC 9110 token: what a method or a header name may hold.
bool is_token(std::string_view s) {
  // Letters, digits and these symbols only; the empty string is not a token.
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kExtra.find(c) != std::string_view::npos;
  });
}

// libcurl sends header bytes as given, so a control character would split or end the header.
bool is_header_value(std::string_view s) {
  // Refuses bytes below 0x20 other than tab, and DEL; bytes from 0x80 up pass.
  return std::none_of(s.begin(), s.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

Error error(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

// Sorts libcurl result codes into connection, timeout, cancel, TLS and invalid-request kinds;
// every other code becomes Other.
Error from_curl(CURLcode code, const char* detail) {
  ErrorKind kind = ErrorKind::Other;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      kind = ErrorKind::Connect;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      kind = ErrorKind::Timeout;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      kind = ErrorKind::Cancelled;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      kind = ErrorKind::Tls;
      break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      kind = ErrorKind::InvalidRequest;
      break;
    default:
      break;
  }
  // The transfer's error buffer names specifics, so it wins; libcurl's generic text is used when
  // it is null or empty.
  std::string message =
      (detail != nullptr && *detail != '\0') ? detail : curl().easy_strerror(code);
  return error(kind, std::move(message));
}

// Every stop by the caller, token or callback, gets this same kind and text.
Error cancelled() { return from_curl(CURLE_ABORTED_BY_CALLBACK, nullptr); }

// A parsed absolute http(s) URL; redirects resolve against it.
class Target {
 public:
  // libcurl parses first, so a malformed URL fails with libcurl's own message; a parsed URL whose
  // scheme is not http or https is refused afterwards.
  static Result<Target, Error> parse(const std::string& url) {
    Target t;
    t.url_.reset(curl().url());
    // Failure to allocate a URL handle is reported as out of memory.
    if (!t.url_) return err(error(ErrorKind::Other, "out of memory"));
    CURLUcode uc = curl().url_set(t.url_.get(), CURLUPART_URL, url.c_str(), 0);
    if (uc != CURLUE_OK) return err(error(ErrorKind::InvalidRequest, curl().url_strerror(uc)));
    if (!t.is_http()) return err(error(ErrorKind::InvalidRequest, "unsupported URL scheme"));
    return t;
  }

  // Resolves a Location value (absolute or relative) against the current URL.
  Result<void, Error> follow(const std::string& location) {
    // The same flags libcurl uses for its own redirects.
    CURLUcode uc = curl().url_set(url_.get(), CURLUPART_URL, location.c_str(),
                                  CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    // A bad Location comes from the server, not the caller, so it is Other rather than
    // InvalidRequest.
    if (uc != CURLUE_OK)
      return err(error(ErrorKind::Other, std::string("redirect: ") + curl().url_strerror(uc)));
    if (!is_http()) return err(error(ErrorKind::Other, "redirect to an unsupported URL scheme"));
    return {};
  }

  std::string text() const { return part(CURLUPART_URL, 0); }
  // scheme, host and port (the scheme's default when none is written).
  std::array<std::string, 3> origin() const {
    return {to_lower_ascii(part(CURLUPART_SCHEME, 0)), to_lower_ascii(part(CURLUPART_HOST, 0)),
            part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  }

 private:
  bool is_http() const {
    std::string scheme = to_lower_ascii(part(CURLUPART_SCHEME, 0));
    return scheme == "http" || scheme == "https";
  }
  std::string part(CURLUPart which, unsigned flags) const {
    char* raw = nullptr;
    // Any failure to read a part gives an empty string rather than an error.
    if (curl().url_get(url_.get(), which, &raw, flags) != CURLUE_OK || raw == nullptr) return {};
    // Owning the libcurl-allocated text frees it after it is copied into the result.
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
  }

  Url url_;
};

// Runs before libcurl is even looked for, so a malformed request fails the same way whether or not
// the library is present.
Result<void, Error> validate(const std::string& method, const Headers& headers,
                             const std::string& user_agent) {
  if (!is_token(method)) return err(error(ErrorKind::InvalidRequest, "invalid HTTP method"));
  // The user agent becomes a header line too, so it gets the same control-character check.
  if (!is_header_value(user_agent))
    return err(error(ErrorKind::InvalidRequest, "invalid value for header user-agent"));
  for (const auto& [name, value] : headers) {
    if (!is_token(name)) return err(error(ErrorKind::InvalidRequest, "invalid header name"));
    // Only the name: the value may be a credential.
    if (!is_header_value(value))
      return err(error(ErrorKind::InvalidRequest, "invalid value for header " + name));
  }
  return {};
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return iequals(h.first, name); });
}

// Removes every header whose name matches any of the names, whatever the case.
void drop_headers(Headers& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(), [&](auto n) { return iequals(h.first, n); });
  });
}

// Only these statuses are followed; 300 and 304 come back as ordinary responses.
bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop: the state libcurl's callbacks share with the transfer loop.
struct Hop {
  const StreamHandler* handler = nullptr;  // nullptr: collect the body
  const CancelToken* cancel = nullptr;
  bool follow_redirects = false;
  // No value means no cap.
  std::optional<std::uint64_t> max_body;

  // Stays 0 until a status line with digits is seen.
  int status = 0;
  Headers headers;
  std::string body;
  // Set at the blank line ending the final, non-1xx head; later header callbacks carry trailers
  // only.
  bool head_done = false;
  bool redirected = false;  // stopped at the head of a redirect we follow
  bool stopped = false;     // the caller's callback or token stopped it
  bool too_large = false;   // the body went past max_body
  std::uint64_t received = 0;
  Clock::time_point last_activity = Clock::now();  // the last bytes in or out
  curl_off_t sent = 0;                             // request body bytes out so far
  // An exception from the caller's handler is caught here instead of crossing libcurl's frames,
  // and rethrown by run_hop after cleanup.
  std::exception_ptr failure;

  bool cancelled() const { return cancel != nullptr && cancel->cancelled(); }
};

// Returns the first match only; later values of a repeated header are not seen.
std::optional<std::string> find(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

// An announced length past the cap is refused before a byte of the body is read.
bool announces_more_than(const Headers& headers, std::optional<std::uint64_t> max) {
  if (!max) return false;
  auto length = find(headers, "content-length");
  // Without a usable length nothing is refused here; on_body's running count still enforces the
  // cap.
  if (!length || length->empty()) return false;
  std::uint64_t n = 0;
  for (char c : *length) {
    // A non-numeric length is treated as no announcement at all.
    if (c < '0' || c > '9') return false;
    // Once another digit could overflow 64 bits, the length counts as past the cap without
    // finishing the parse.
    if (n > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return true;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n > *max;
}

// Called once per header line, the status line and the blank line included.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  hop.last_activity = Clock::now();
  if (hop.head_done) return n;  // trailers of a chunked body
  std::string_view line = trim(std::string_view(data, n));
  if (line.starts_with("HTTP/")) {
    // A new response (after 1xx): only the last one counts.
    hop.headers.clear();
    hop.status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      // Reads the digits after the first space: "HTTP/1.1 404 Not Found" gives 404, "HTTP/2 200"
      // gives 200.
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        hop.status = hop.status * 10 + (line[i] - '0');
    }
    return n;
  }
  if (line.empty()) {
    // The blank line after a 1xx head: another head follows, so head_done stays false.
    if (hop.status >= 100 && hop.status < 200) return n;
    hop.head_done = true;
    auto location = find(hop.headers, "location");
    // A followed redirect stops at its head, so its body is never read and the handler never sees
    // it.
    if (hop.follow_redirects && is_followed_redirect(hop.status) && location &&
        !location->empty()) {
      hop.redirected = true;
      return 0;
    }
    if (hop.handler != nullptr && hop.handler->on_head) {
      try {
        if (!hop.handler->on_head(hop.status, hop.headers)) {
          hop.stopped = true;
          return 0;
        }
      } catch (...) {
        hop.failure = std::current_exception();
        return 0;
      }
    }
    // Checked after the handler has seen the head, so a streaming caller still learns the status
    // of a refused answer.
    if (announces_more_than(hop.headers, hop.max_body)) {
      hop.too_large = true;
      return 0;
    }
    return n;
  }
  // Tests the untrimmed data, since trimming removed the leading blank that marks a folded line.
  if ((data[0] == ' ' || data[0] == '\t') && !hop.headers.empty()) {
    // An obsolete folded line continues the previous value.
    hop.headers.back().second.append(" ").append(line);
    return n;
  }
  auto colon = line.find(':');
  // A line without a colon is ignored.
  if (colon == std::string_view::npos) return n;
  // Names are lower-cased on receipt so every later lookup can compare case-insensitively against
  // one form.
  hop.headers.emplace_back(to_lower_ascii(trim(line.substr(0, colon))),
                           std::string(trim(line.substr(colon + 1))));
  return n;
}

// Checks run in a fixed order: cancel first, then the size cap, then the body is collected or
// handed to the handler.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  hop.last_activity = Clock::now();
  if (hop.cancelled()) {
    hop.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Counted before delivery, so a chunk that crosses the cap is not delivered at all: cap 100 with
  // 60 received and a 50-byte chunk gives 110, TooLarge, and none of the 50 is passed on.
  hop.received += n;
  if (hop.max_body && hop.received > *hop.max_body) {
    hop.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (hop.handler == nullptr) {
    hop.body.append(data, n);
    return n;
  }
  // Without an on_chunk callback the bytes are accepted and dropped; empty chunks are never passed
  // on.
  if (!hop.handler->on_chunk || n == 0) return n;
  try {
    if (!hop.handler->on_chunk(std::string_view(data, n))) {
      hop.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    hop.failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Only upload progress counts as activity here; received bytes already update last_activity in the
// header and body callbacks. A nonzero return makes libcurl abort.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto& hop = *static_cast<Hop*>(user);
  if (sent != hop.sent) {
    hop.sent = sent;
    hop.last_activity = Clock::now();
  }
  if (hop.cancelled()) {
    hop.stopped = true;
    return 1;
  }
  return 0;
}

// Holds references into perform's method, headers and body, so it must not outlive the loop
// iteration that builds it.
struct HopRequest {
  std::string url;
  const std::string& method;
  const Headers& headers;
  const std::string& body;
  std::optional<std::chrono::milliseconds> timeout;  // what is left of the total
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> stall_timeout;
  // Null, or an empty function, means the request body comes from body instead.
  const std::function<std::size_t(char*, std::size_t)>* body_reader = nullptr;
};

// A caller's body reader can return kAbortBody to make libcurl abort the upload.
static_assert(kAbortBody == CURL_READFUNC_ABORT);

// libcurl gives the buffer size as size times count; the reader returns how many bytes it wrote.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  const auto& reader = *static_cast<const std::function<std::size_t(char*, std::size_t)>*>(user);
  return reader(buffer, size * count);
}

// Runs one request/response exchange; the handle (and its connection) is gone on return.
Result<void, Error> run_hop(const HopRequest& req, const std::string& user_agent, Hop& hop) {
  const Curl& c = curl();
  Easy easy(c.easy_init());
  Multi multi(c.multi_init());
  // Both handles are owned from here on, so every return below cleans them up.
  if (!easy || !multi) return err(error(ErrorKind::Other, "could not create a transfer"));
  CURL* h = easy.get();
  std::array<char, CURL_ERROR_SIZE> errbuf{};

  // The buffer outlives the transfer because the handle is cleaned up before this function
  // returns.
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf.data());
  c.easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Restricts libcurl to http and https, whatever the URL says.
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // No signals for timeouts, which matters in a multi-threaded process.
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Redirects come back to perform, which rewrites method and headers itself.
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Each hop closes its connection instead of leaving it for reuse.
  c.easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  // Keeps a proxy's CONNECT response out of on_header, so only the server's head is parsed.
  c.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  c.easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  // Larger reads mean fewer callbacks on long bodies; data still arrives as soon as it comes.
  c.easy_setopt(h, CURLOPT_BUFFERSIZE, 262'144L);
  if (req.timeout) c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout->count()));
  if (req.connect_timeout) {
    // At least 1 ms, since libcurl reads 0 as its own default rather than as no time.
    c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                  static_cast<long>(std::max<std::int64_t>(1, req.connect_timeout->count())));
  }

  // A streaming reader takes precedence over body; the request goes out as POST unless another
  // method is named.
  if (req.body_reader != nullptr && *req.body_reader) {
    c.easy_setopt(h, CURLOPT_POST, 1L);
    c.easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    c.easy_setopt(h, CURLOPT_READDATA, req.body_reader);
    if (req.method != "POST") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "HEAD") {
    c.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (req.method == "GET" && req.body.empty()) {
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST" || !req.body.empty()) {
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    c.easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    if (req.method != "POST") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else {
    // Any other bodiless method, e.g. DELETE.
    c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  List list;
  // slist_append returns the new head and leaves the old list intact on failure; release stops the
  // old head being freed, as it is now part of next.
  auto add = [&](const std::string& line) {
    curl_slist* next = c.slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    list.release();
    list.reset(next);
    return true;
  };
  bool listed = true;
  for (const auto& [name, value] : req.headers)
    listed = listed && add(value.empty() ? name + ";" : name + ": " + value);
  // No header the caller did not ask for: libcurl would add a form content type to
  // bodies and make larger ones wait on "100 Continue".
  if (!has_header(req.headers, "content-type")) listed = listed && add("Content-Type:");
  if (!has_header(req.headers, "expect")) listed = listed && add("Expect:");
  if (!listed) return err(error(ErrorKind::Other, "out of memory"));
  c.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, &hop);

  // Failing here returns before any callback could run, so hop is untouched.
  if (c.multi_add_handle(multi.get(), h) != CURLM_OK)
    return err(error(ErrorKind::Other, "could not start the transfer"));
  // Driving the transfer ourselves lets a cancel from another thread end it within
  // kPollMs even while the peer sends nothing.
  CURLcode result = CURLE_OK;
  std::optional<Error> loop_error;
  for (;;) {
    int running = 0;
    CURLMcode mc = c.multi_perform(multi.get(), &running);
    // Transfer finished: its DONE message carries libcurl's result code.
    if (mc == CURLM_OK && running == 0) {
      int queued = 0;
      while (CURLMsg* msg = c.multi_info_read(multi.get(), &queued))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      break;
    }
    // Checked here as well as in callbacks, so a cancel takes effect while the peer sends nothing.
    if (mc == CURLM_OK && hop.cancelled()) {
      hop.stopped = true;
      break;
    }
    // Any bytes in either direction reset the stall clock through last_activity.
    if (mc == CURLM_OK && req.stall_timeout &&
        Clock::now() - hop.last_activity > *req.stall_timeout) {
      loop_error = error(ErrorKind::Stalled, "no data within the stall limit");
      break;
    }
    // Waits at most kPollMs for socket activity before the checks run again.
    if (mc == CURLM_OK) mc = c.multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    if (mc != CURLM_OK) {
      loop_error = error(ErrorKind::Other, c.multi_strerror(mc));
      break;
    }
  }
  // The handle is detached from the multi before cleanup, as libcurl requires.
  c.multi_remove_handle(multi.get(), h);
  easy.reset();  // closes the connection: nothing is reused

  // A handler exception outranks every other outcome.
  if (hop.failure) std::rethrow_exception(hop.failure);
  // The early stop at a redirect's head makes libcurl report a failure; that result is ignored
  // here, and perform follows the redirect.
  if (hop.redirected) return {};
  // Each flag is checked before libcurl's result, since a callback stop surfaces there only as a
  // generic write or abort error.
  if (hop.too_large) {
    return err(error(ErrorKind::TooLarge, "the answer is larger than " + size_text(*hop.max_body)));
  }
  if (hop.stopped) return err(cancelled());
  if (loop_error) return err(std::move(*loop_error));
  if (result != CURLE_OK) return err(from_curl(result, errbuf.data()));
  return {};
}

// Validates, ensures libcurl is loaded and parses the URL, then loops one hop per redirect until a
// response is not a followed redirect.
Result<Response, Error> perform(const Request& request, const std::string& user_agent,
                                const StreamHandler* handler, const CancelToken* cancel) {
  ZV_CHECK(validate(request.method, request.headers, user_agent));
  if (const auto& loaded = loaded_curl(); !loaded) {
    return err(error(ErrorKind::Other, unavailable(loaded.error())));
  }
  Target target = ZV_TRY(Target::parse(request.url));
  // A cancel before sending anything returns without touching the network.
  if (cancel != nullptr && cancel->cancelled()) return err(cancelled());

  // A plain time point, not an optional: GCC at -O1 takes an optional's value for unset here.
  const auto deadline =
      request.timeout ? Clock::now() + *request.timeout : Clock::time_point::max();
  std::string method = request.method;
  Headers headers = request.headers;
  std::string body = request.body;

  for (int redirects = 0;; ++redirects) {
    std::optional<std::chrono::milliseconds> left;
    if (request.timeout) {
      // Rounded up, so 0.4 ms left becomes 1 ms; only an exhausted deadline fails with a timeout.
      left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left->count() <= 0) return err(from_curl(CURLE_OPERATION_TIMEDOUT, nullptr));
    }
    Hop hop;
    hop.handler = handler;
    hop.cancel = cancel;
    hop.follow_redirects = request.follow_redirects;
    hop.max_body = request.max_body;
    // The reader only serves the first hop: a consumed stream cannot be replayed, so later hops
    // send body.
    ZV_CHECK(
        run_hop(HopRequest{target.text(), method, headers, body, left, request.connect_timeout,
                           request.stall_timeout, redirects == 0 ? &request.body_reader : nullptr},
                user_agent, hop));

    if (!hop.redirected) {
      // When on_head never ran during the hop, the handler still gets the status and headers once
      // before the response returns.
      if (handler != nullptr && handler->on_head && !hop.head_done) {
        if (!handler->on_head(hop.status, hop.headers)) return err(cancelled());
      }
      // For a streamed answer the body here is empty, as the chunks went to the handler.
      return Response{hop.status, std::move(hop.headers), std::move(hop.body)};
    }
    if (redirects == kMaxRedirects) return err(from_curl(CURLE_TOO_MANY_REDIRECTS, nullptr));

    const auto from = target.origin();
    // A Location is present because on_header marks a redirect only with a non-empty one.
    ZV_CHECK(target.follow(*find(hop.headers, "location")));
    // Credentials stay with the origin they were given for: a redirect to another
    // scheme, host or port loses them (and a Host the caller set) for good.
    if (target.origin() != from) {
      drop_headers(headers,
                   {"authorization", "proxy-authorization", "x-api-key", "cookie", "host"});
    }
    // 303 turns anything but HEAD into GET, 301 and 302 only POST; 307 and 308 keep method and
    // body.
    const bool to_get = (hop.status == 303 && method != "HEAD") ||
                        ((hop.status == 301 || hop.status == 302) && method == "POST");
    if (to_get) {
      method = "GET";
      body.clear();
      drop_headers(headers,
                   {"content-type", "content-length", "content-encoding", "transfer-encoding"});
    }
  }
}

}  // namespace

// Whole mebibytes read as "MB": 1,048,576 gives "1 MB", 1,500,000 gives "1500000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1'048'576;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> Response::header(std::string_view name) const {
  return find(headers, name);
}

Client::Client(std::string user_agent) : user_agent_(std::move(user_agent)) {}

Client::~Client() = default;

// Without a handler the whole body is collected into the response.
Result<Response, Error> Client::send(const Request& request, const CancelToken* cancel) const {
  return perform(request, user_agent_, nullptr, cancel);
}

// The handler receives head and chunks as they arrive; the returned response holds no body.
Result<Response, Error> Client::stream(const Request& request, const StreamHandler& handler,
                                       const CancelToken* cancel) const {
  return perform(request, user_agent_, &handler, cancel);
}

}  // namespace zorvane::base::http
