// The SSE decoder's time over 1 MiB beside a plain line splitter over the same bytes, and the
// latency from the fake server's write to `on_delta` beside `curl -N` on the same fake; each
// pair measured in turns (bench/paired.hpp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai-core/openai.hpp"
#include "ai-core/sse.hpp"
#include "base/http.hpp"
#include "bench/curl_stream.hpp"
#include "bench/paired.hpp"
#include "tests/support/fake_http_server.hpp"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

// About 1 MiB of chat-completion events, Latin and CJK text mixed, CR LF and LF lines.
const std::string& stream_body() {
  static const std::string body = [] {
    std::string out;
    const char* pieces[] = {"The quick ",   "brown fox — ",   "日本語の文章",
                            " jumps over ", "the lazy dog. ", "Ça va très bien."};
    for (int i = 0; out.size() < (1u << 20); ++i) {
      out += (i % 2 == 0) ? "data: " : "data:";
      out +=
          R"({"id":"chatcmpl-1","object":"chat.completion.chunk","model":"m","choices":[{"index":0,"delta":{"content":")";
      out += pieces[i % 6];
      out += R"("},"finish_reason":null}]})";
      out += (i % 3 == 0) ? "\r\n\r\n" : "\n\n";
    }
    return out;
  }();
  return body;
}

std::size_t decode(std::size_t chunk) {
  const std::string& body = stream_body();
  std::size_t events = 0;
  ai_core::SseDecoder decoder;
  for (std::size_t i = 0; i < body.size(); i += chunk) {
    std::string text = ai_core::sse_push_bytes(decoder, std::string_view(body).substr(i, chunk));
    events += ai_core::sse_parse_events(decoder, text).size();
  }
  return events;
}

// The floor: cut the same chunks into lines and nothing more.
std::size_t split_lines(std::size_t chunk) {
  const std::string& body = stream_body();
  std::size_t lines = 0;
  std::string buffer;
  for (std::size_t i = 0; i < body.size(); i += chunk) {
    std::size_t search = buffer.size();
    buffer.append(std::string_view(body).substr(i, chunk));
    std::size_t start = 0;
    for (std::size_t lf; (lf = buffer.find('\n', search)) != std::string::npos;) {
      benchmark::DoNotOptimize(std::string_view(buffer).substr(start, lf - start));
      ++lines;
      start = search = lf + 1;
    }
    buffer.erase(0, start);
  }
  return lines;
}

void compare_decoding() {
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
    bench::compare(
        "SSE over 1 MiB in " + std::to_string(chunk) + "-byte chunks", 21,
        {"decoder",
         [&] { return bench::time_ms([&] { benchmark::DoNotOptimize(decode(chunk)); }); }},
        {"line splitter",
         [&] { return bench::time_ms([&] { benchmark::DoNotOptimize(split_lines(chunk)); }); }});
  }
}

std::int64_t now_ns() { return bench::steady_now_ns(); }

// Each request is answered with one event that carries the time of its writing (taken
// as the answer is handed to the server's writer), then [DONE].
struct StampingServer {
  test_support::FakeHttpServer server;
  StampingServer() {
    server.on_any([](const test_support::RecordedRequest&) {
      test_support::ScriptedResponse r;
      r.framing = test_support::Framing::Chunked;
      r.header("Content-Type", "text/event-stream");
      r.chunk("data: {\"choices\":[{\"delta\":{\"content\":\"" + std::to_string(now_ns()) +
              "\"}}]}\n\n");
      r.chunk("data: [DONE]\n\n");
      return r;
    });
  }
};

// One request through the OpenAI-compatible client; the time from the server's write to on_delta.
double client_latency(ai_core::OpenAiCompatibleClient& client) {
  ai_core::CompletionRequest request;
  request.model = "m";
  request.parts.push_back(ai_core::ContentPart::text("x"));
  std::int64_t latency = -1;
  auto r = client.complete(request, [&](std::string_view piece) {
    latency = now_ns() - std::stoll(std::string(piece));
  });
  if (!r || latency < 0) std::abort();
  return static_cast<double>(latency) / 1e6;
}

// The reference: `curl -N` on the same fake, its output read from a pipe.
double curl_latency(StampingServer& fake) {
  const std::int64_t latency =
      bench::curl_stamp_latency_ns(fake.server.url() + "/chat/completions", "\"content\":\"");
  if (latency < 0) std::abort();
  return static_cast<double>(latency) / 1e6;
}

void compare_latency() {
  StampingServer fake;
  auto http = std::make_shared<const base::http::Client>("zorvane-bench");
  ai_core::OpenAiCompatibleClient client(fake.server.url(), "k", http,
                                         ai_core::OpenAiFlavor::OpenAiCompatible);
  bench::compare("write to on_delta", 200,
                 {"OpenAI-compatible client", [&] { return client_latency(client); }},
                 {"curl -N", [&] { return curl_latency(fake); }});
}

}  // namespace

int main() {
  compare_decoding();
  compare_latency();
  return 0;
}
