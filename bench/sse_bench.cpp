// The SSE decoder's throughput beside a plain line splitter over the same bytes, and the
// latency from the fake server's write to `on_delta` beside `curl -N` on the same fake.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai-core/openai.hpp"
#include "ai-core/sse.hpp"
#include "base/http.hpp"
#include "bench/curl_stream.hpp"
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

void BM_SseDecoder(benchmark::State& state) {
  const std::string& body = stream_body();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::size_t events = 0;
  for (auto _ : state) {
    ai_core::SseDecoder decoder;
    for (std::size_t i = 0; i < body.size(); i += chunk) {
      std::string text = ai_core::sse_push_bytes(decoder, std::string_view(body).substr(i, chunk));
      events += ai_core::sse_parse_events(decoder, text).size();
    }
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SseDecoder)->Arg(1)->Arg(4096);

// The floor: cut the same chunks into lines and nothing more.
void BM_PlainLineSplitter(benchmark::State& state) {
  const std::string& body = stream_body();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::size_t lines = 0;
  for (auto _ : state) {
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
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PlainLineSplitter)->Arg(1)->Arg(4096);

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

void BM_DeltaLatency_Client(benchmark::State& state) {
  StampingServer fake;
  auto http = std::make_shared<const base::http::Client>("zorvane-bench");
  ai_core::OpenAiCompatibleClient client(fake.server.url(), "k", http,
                                         ai_core::OpenAiFlavor::OpenAiCompatible);
  ai_core::CompletionRequest request;
  request.model = "m";
  request.parts.push_back(ai_core::ContentPart::text("x"));
  for (auto _ : state) {
    std::int64_t latency = -1;
    auto r = client.complete(request, [&](std::string_view piece) {
      latency = now_ns() - std::stoll(std::string(piece));
    });
    if (!r || latency < 0) {
      state.SkipWithError("no delta");
      break;
    }
    state.SetIterationTime(static_cast<double>(latency) / 1e9);
  }
}
BENCHMARK(BM_DeltaLatency_Client)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The reference: `curl -N` on the same fake, its output read from a pipe.
void BM_DeltaLatency_CurlN(benchmark::State& state) {
  StampingServer fake;
  const std::string url = fake.server.url() + "/chat/completions";
  const std::string marker = "\"content\":\"";
  for (auto _ : state) {
    const std::int64_t latency = bench::curl_stamp_latency_ns(url, marker);
    if (latency < 0) {
      state.SkipWithError("curl printed no event");
      break;
    }
    state.SetIterationTime(static_cast<double>(latency) / 1e9);
  }
}
BENCHMARK(BM_DeltaLatency_CurlN)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints the runs as usual and keeps what the ratios need.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Iteration && run.counters.count("bytes_per_second") > 0) {
        rates_[name] = run.counters.at("bytes_per_second");
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name.substr(0, name.find("/iterations"))] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    for (const char* chunk : {"1", "4096"}) {
      auto ours = rates_.find(std::string("BM_SseDecoder/") + chunk);
      auto floor = rates_.find(std::string("BM_PlainLineSplitter/") + chunk);
      if (ours == rates_.end() || floor == rates_.end()) continue;
      std::printf("SSE decoder, %s-byte chunks: %.1f MB/s, line splitter %.1f MB/s, ratio %.2f\n",
                  chunk, ours->second / 1e6, floor->second / 1e6, ours->second / floor->second);
    }
    auto ours = medians_.find("BM_DeltaLatency_Client");
    auto curl = medians_.find("BM_DeltaLatency_CurlN");
    if (ours != medians_.end() && curl != medians_.end()) {
      std::printf("write to on_delta: median %.1f us, curl -N %.1f us, ratio %.2f\n", ours->second,
                  curl->second, ours->second / curl->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
