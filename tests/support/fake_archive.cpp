/*
 * Answers every request to the fake archive through route, which runs under mutex_ and picks an
 * answer by percent-decoded path. It checks queued one-off search answers, then paged search over
 * docs_, then item metadata, covers, scripted file answers and redirect targets in data_, and
 * otherwise returns 404. The setters fill the same maps under mutex_, so a test can change them
 * while requests arrive. set_file turns a body into a ScriptedResponse through deliver when it is
 * called. Redirect files instead put the body in data_ and a 302 pointing at it in files_.
 */
#include "tests/support/fake_archive.hpp"

#include <algorithm>
#include <utility>

#include "base/url.hpp"

namespace zorvane::test_support {

namespace {

using nlohmann::json;

// Size of each data step for Chunked and Close bodies, and the split point for Stall: 65,536
// bytes.
constexpr std::size_t kPiece = 65'536;

// '+' becomes a space before percent-decoding, so an encoded "%2B" still ends up as a literal '+'.
std::string form_decode(std::string_view s) {
  std::string spaced(s);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return base::url::percent_decode(spaced);
}

std::string decoded_path(const RecordedRequest& r) { return base::url::percent_decode(r.path); }

// An empty value, or one stoul rejects, keeps the fallback: "rows=abc" leaves rows at 50. Leading
// digits are accepted, so "12x" gives 12.
std::size_t number_or(const std::string& text, std::size_t fallback) {
  try {
    return text.empty() ? fallback : static_cast<std::size_t>(std::stoul(text));
  } catch (...) {
    return fallback;
  }
}

}  // namespace

FakeArchive::FakeArchive() {
  // The fallback handler takes every request that has no exact route on http_.
  http_.on_any([this](const RecordedRequest& request) { return route(request); });
}

void FakeArchive::set_search_docs(std::vector<json> docs) {
  std::lock_guard lock(mutex_);
  docs_ = std::move(docs);
}

void FakeArchive::answer_search_once(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  // Queued first in, first out; route pops one answer per search request.
  search_once_.push_back(std::move(response));
}

void FakeArchive::set_item(const std::string& id, json files) {
  std::lock_guard lock(mutex_);
  items_[id] = json{{"files", std::move(files)}};
}

void FakeArchive::set_file(const std::string& id, const std::string& name, std::string body,
                           Delivery delivery) {
  // The key is the unencoded path, because route compares it against the decoded request path.
  const std::string path = "/download/" + id + "/" + name;
  std::lock_guard lock(mutex_);
  if (delivery == Delivery::Redirect) {
    const std::string data = "/data/" + id + "/" + name;
    data_[data] = std::move(body);
    // A relative Location, as data servers are reached by path here.
    std::string location = "/data/" + id + "/";
    // Escapes control bytes, space, non-ASCII bytes and '%', '?', '#', so the client's decoded
    // path matches the data_ key. For example, "a b.pdf" becomes "/data/ID/a%20b.pdf". The id is
    // not escaped.
    for (unsigned char c : name) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      if (c <= ' ' || c >= 0x7f || c == '%' || c == '?' || c == '#') {
        location += '%';
        location += kHex[c >> 4];
        location += kHex[c & 15];
      } else {
        location += static_cast<char>(c);
      }
    }
    files_[path] = ScriptedResponse::redirect(302, location);
    return;
  }
  files_[path] = deliver(body, delivery);
}

void FakeArchive::set_file_response(const std::string& id, const std::string& name,
                                    ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  files_["/download/" + id + "/" + name] = std::move(response);
}

void FakeArchive::set_cover(const std::string& id, std::string content_type, std::string body) {
  std::lock_guard lock(mutex_);
  covers_[id] = {std::move(content_type), std::move(body)};
}

std::vector<RecordedRequest> FakeArchive::requests_to(std::string_view prefix) const {
  std::vector<RecordedRequest> out;
  // requests() returns a copy, so moving elements out of it leaves the server's record untouched.
  for (auto& r : http_.requests())
    if (decoded_path(r).starts_with(prefix)) out.push_back(std::move(r));
  return out;
}

std::vector<std::pair<std::string, std::string>> FakeArchive::query_pairs(
    const RecordedRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  // Only target keeps the query. Pairs split on '&' and then on the first '='. A key with no '='
  // gets an empty value, and "a&&b" yields an empty pair between a and b.
  const auto q = r.target.find('?');
  if (q == std::string::npos) return out;
  std::string_view rest = std::string_view(r.target).substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    out.emplace_back(form_decode(pair.substr(0, eq)), eq == std::string_view::npos
                                                          ? std::string()
                                                          : form_decode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

ScriptedResponse FakeArchive::deliver(const std::string& body, Delivery delivery) {
  ScriptedResponse r;
  r.status = 200;
  r.header("Content-Type", "application/pdf");
  switch (delivery) {
    case Delivery::Length:
    case Delivery::Redirect:
      r.chunk(body);
      break;
    case Delivery::Chunked:
    case Delivery::Close:
      r.framing = delivery == Delivery::Chunked ? Framing::Chunked : Framing::Close;
      // A 150,000-byte body goes out as steps of 65,536, 65,536 and 18,928 bytes.
      for (std::size_t at = 0; at < body.size(); at += kPiece) r.chunk(body.substr(at, kPiece));
      break;
    case Delivery::Stall:
      r.framing = Framing::Chunked;
      // The stall step waits for release() before the rest goes out as one chunk. A body of at
      // most kPiece ends with the stall, just before the terminating chunk.
      r.chunk(body.substr(0, std::min(body.size(), kPiece))).stall();
      if (body.size() > kPiece) r.chunk(body.substr(kPiece));
      break;
  }
  return r;
}

ScriptedResponse FakeArchive::search(const RecordedRequest& request) {
  // Page 0 is raised to 1. With rows=10, page=3 and 25 docs, indices 20 to 24 are returned with
  // start 20 and numFound 25. A page past the end returns no docs but still reports its start.
  std::size_t rows = 50;
  std::size_t page = 1;
  for (const auto& [key, value] : query_pairs(request)) {
    if (key == "rows") rows = number_or(value, rows);
    if (key == "page") page = std::max<std::size_t>(1, number_or(value, page));
  }
  json docs = json::array();
  for (std::size_t i = (page - 1) * rows; i < docs_.size() && i < page * rows; ++i)
    docs.push_back(docs_[i]);
  json answer = {
      {"responseHeader", {{"status", 0}}},
      {"response", {{"numFound", docs_.size()}, {"start", (page - 1) * rows}, {"docs", docs}}}};
  return ScriptedResponse::json(200, answer.dump());
}

ScriptedResponse FakeArchive::route(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  const std::string path = decoded_path(request);
  // Any method but GET, HEAD included, gets 405 before the path is looked at.
  if (request.method != "GET") return ScriptedResponse::text(405, "method not allowed");
  if (path == "/advancedsearch.php") {
    // A queued answer wins over docs_ whatever the query is.
    if (!search_once_.empty()) {
      ScriptedResponse r = std::move(search_once_.front());
      search_once_.erase(search_once_.begin());
      return r;
    }
    return search(request);
  }
  constexpr std::string_view kMetadata = "/metadata/";
  if (path.starts_with(kMetadata)) {
    auto it = items_.find(path.substr(kMetadata.size()));
    // The archive answers an unknown item with an empty object.
    return ScriptedResponse::json(200, it == items_.end() ? "{}" : it->second.dump());
  }
  constexpr std::string_view kCover = "/services/img/";
  if (path.starts_with(kCover)) {
    auto it = covers_.find(path.substr(kCover.size()));
    if (it == covers_.end()) return ScriptedResponse::text(404, "no cover", "text/html");
    return ScriptedResponse::text(200, it->second.second, it->second.first);
  }
  // Scripted file answers are checked before data_. A data_ path gets a fresh Length response each
  // time.
  if (auto it = files_.find(path); it != files_.end()) return it->second;
  if (auto it = data_.find(path); it != data_.end()) return deliver(it->second, Delivery::Length);
  return ScriptedResponse::text(404, "<html>not found</html>", "text/html");
}

}  // namespace zorvane::test_support
