#pragma once
// Shared by the client tests: a fake provider, an HTTP client and a delta recorder.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ai-core/ai_error.hpp"
#include "ai-core/completion.hpp"
#include "base/http.hpp"
#include "tests/support/fake_http_server.hpp"

namespace zorvane::ai_core::fakes {

using test_support::FakeHttpServer;
using test_support::Framing;
using test_support::ScriptedResponse;

inline base::http::ClientHandle http_client() {
  return std::make_shared<const base::http::Client>("zorvane-test/1");
}

// One event carrying `data`.
inline std::string sse(std::string_view data) { return "data: " + std::string(data) + "\n\n"; }

// A stream whose bytes go out as the given writes.
inline ScriptedResponse event_stream(const std::vector<std::string>& writes,
                                     Framing framing = Framing::Chunked) {
  ScriptedResponse r;
  r.status = 200;
  r.framing = framing;
  r.header("Content-Type", "text/event-stream");
  for (const auto& w : writes) r.chunk(w);
  return r;
}

struct Deltas {
  std::vector<std::string> pieces;
  OnDelta callback() {
    return [this](std::string_view piece) { pieces.emplace_back(piece); };
  }
  std::string joined() const {
    std::string out;
    for (const auto& p : pieces) out += p;
    return out;
  }
};

// A port on which nothing listens (the server is gone once this returns).
inline std::string closed_port_url() {
  FakeHttpServer gone;
  return gone.url();
}

inline CompletionRequest text_request(std::string model = "model-x") {
  CompletionRequest r;
  r.model = std::move(model);
  r.system = "sys";
  r.parts.push_back(ContentPart::text("hello"));
  r.max_tokens = 100;
  return r;
}

}  // namespace zorvane::ai_core::fakes

namespace zorvane::ai_core {
inline void PrintTo(const AiError& e, std::ostream* os) { *os << describe(e); }
}  // namespace zorvane::ai_core
