#pragma once
// A fake Internet Archive on 127.0.0.1 for the discovery tests: advanced search with
// paging, item metadata, cover images and file downloads delivered in the ways the
// real one (or a broken network) can deliver them. Built on the same scriptable HTTP
// server as the fake product server.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_http_server.hpp"

namespace zorvane::test_support {

class FakeArchive {
 public:
  // How a file's body travels.
  enum class Delivery {
    Length,    // one Content-Length body
    Chunked,   // chunked framing, 64 KiB pieces, no length
    Close,     // no length; the end of the body is the connection's close
    Stall,     // the first piece, then nothing until release()
    Redirect,  // 302 to a data-server path that answers with Length
  };

  FakeArchive();
  FakeHttpServer& http() { return http_; }
  std::string url() const { return http_.url(); }

  // Search hits: every query gets these docs, paged by its rows and page, with
  // numFound = their count.
  void set_search_docs(std::vector<nlohmann::json> docs);
  // The next search gets `response` instead (queued).
  void answer_search_once(ScriptedResponse response);

  // The item's metadata answer {"files": files}.
  void set_item(const std::string& id, nlohmann::json files);
  // GET /download/{id}/{name} (the name as it is, before percent-encoding).
  void set_file(const std::string& id, const std::string& name, std::string body,
                Delivery delivery = Delivery::Length);
  // A scripted answer for a file, for oversize, HTML and status cases.
  void set_file_response(const std::string& id, const std::string& name, ScriptedResponse response);
  void set_cover(const std::string& id, std::string content_type, std::string body);

  // The requests whose decoded path starts with `prefix`, in order.
  std::vector<RecordedRequest> requests_to(std::string_view prefix) const;
  // The decoded query pairs of a recorded request, in order.
  static std::vector<std::pair<std::string, std::string>> query_pairs(const RecordedRequest& r);

 private:
  ScriptedResponse route(const RecordedRequest& request);
  ScriptedResponse search(const RecordedRequest& request);
  static ScriptedResponse deliver(const std::string& body, Delivery delivery);

  mutable std::mutex mutex_;
  std::vector<nlohmann::json> docs_;
  std::vector<ScriptedResponse> search_once_;
  std::map<std::string, nlohmann::json> items_;
  std::map<std::string, ScriptedResponse> files_;  // by decoded path
  std::map<std::string, std::string> data_;        // redirect targets, by decoded path
  std::map<std::string, std::pair<std::string, std::string>> covers_;

  FakeHttpServer http_;  // last: its threads stop before the state above goes
};

}  // namespace zorvane::test_support
