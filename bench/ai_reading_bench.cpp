// The AI reading path's two costs, each beside its reference in the same run, the two sides
// alternating run by run:
//   1. added latency from the fake product server's delta write to the translate_text channel
//      message (through the dispatcher, the command, the product AI service client and the
//      stream reader), beside `curl -N` reading the same fake's stream;
//   2. an AI result cache lookup beside a plain SQLite primary-key read on the same table.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "bench/curl_stream.hpp"
#include "native/ai/cache.hpp"
#include "native/core/state.hpp"
#include "native/documents/document.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

std::int64_t now_ns() { return bench::steady_now_ns(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[at];
}

// The stream's one delta carries the time the fake wrote it.
void stamp_translations(test_support::FakeProductServer& server) {
  server.http().on("POST", "/v1/ai/translate", [](const test_support::RecordedRequest&) {
    return test_support::FakeProductServer::event_stream(
        {test_support::FakeProductServer::sse_event(
             "delta", "{\"text\":\"" + std::to_string(now_ns()) + "\"}"),
         test_support::FakeProductServer::sse_event("done", R"({"model":"m"})")});
  });
}

double curl_once(const std::string& url) {
  const std::int64_t ns = bench::curl_stamp_latency_ns(url, "\"text\":\"");
  return ns < 0 ? -1 : static_cast<double>(ns) / 1e3;
}

double command_once(HeadlessShell& shell, const std::string& args) {
  double latency = -1;
  shell.invoke_wait("translate_text", args, [&](std::string_view, const base::OrderedJson& m) {
    if (latency < 0 && m.value("type", "") == "delta") {
      latency = static_cast<double>(now_ns() - std::stoll(m["text"].get<std::string>())) / 1e3;
    }
  });
  return latency;
}

}  // namespace

int main(int argc, char** argv) {
  // An optional run count.
  const int given = argc > 1 ? std::atoi(argv[1]) : 0;
  const int rounds = given > 0 ? given : 300;
  test_support::XdgHome home;
  test_support::FakeProductServer server;
  stamp_translations(server);
  test_support::ScopedEnv api("ZORVANE_API", server.url());
  HeadlessShell shell;
  if (!shell.setup()) return 1;
  AppState& state = *shell.app().state();
  state.secrets = std::make_shared<secrets::MemorySecretStore>();
  std::string doc_id;
  {
    auto db = lock_db(state);
    documents::FileInfo info{"/books/b.pdf", "b.pdf", "b", 1, 0};
    doc_id = documents::register_document(**db, info, std::string(64, 'a'))->id;
  }
  const std::string args =
      R"({"req":{"documentId":")" + doc_id +
      R"(","page":1,"targetLanguage":"en","style":"natural","context":{"selected":"x"},"forceRefresh":true}})";
  const std::string url = server.url() + "/v1/ai/translate";

  // Warm both sides (the guest token, connections, page cache).
  command_once(shell, args);
  curl_once(url);
  std::vector<double> ours, curl;
  for (int i = 0; i < rounds; ++i) {
    const double a = command_once(shell, args);
    const double b = curl_once(url);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a run saw no delta\n");
      return 1;
    }
    ours.push_back(a);
    curl.push_back(b);
  }
  std::printf("delta write -> channel message (%d runs, alternating):\n", rounds);
  std::printf("  translate_text  p50 %8.1f us  p99 %8.1f us\n", percentile(ours, 0.5),
              percentile(ours, 0.99));
  std::printf("  curl -N         p50 %8.1f us  p99 %8.1f us\n", percentile(curl, 0.5),
              percentile(curl, 0.99));
  std::printf("  added vs curl   p50 %8.1f us  p99 %8.1f us (goal: p99 under 1000 us)\n",
              percentile(ours, 0.5) - percentile(curl, 0.5),
              percentile(ours, 0.99) - percentile(curl, 0.99));

  // 2,000 cached entries; look up each in turn, beside reading the same rows by id.
  const int kEntries = 2000;
  // The key only views its parts: the hash outlives every key made from it.
  const std::string book_hash(64, 'a');
  std::vector<std::string> texts, ids;
  for (int i = 0; i < kEntries; ++i) texts.push_back("passage number " + std::to_string(i));
  for (int i = 0; i < kEntries; ++i) {
    ai::CacheKeyInput key{book_hash, 1,        ai::CacheKind::Selection, texts[i], std::nullopt,
                          "en",      "natural"};
    (void)ai::store_translation(state, key, {doc_id, texts[i], "t", "p", "m"});
  }
  {
    auto db = lock_db(state);
    auto st = *(*db)->prepare("SELECT id FROM translations ORDER BY rowid");
    ids = *st.query_all([](database::Statement& r) { return r.column_text(0); });
  }
  auto time_lookups = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kEntries; ++i) {
      ai::CacheKeyInput key{book_hash, 1,        ai::CacheKind::Selection, texts[i], std::nullopt,
                            "en",      "natural"};
      auto hit = ai::lookup_cached_translation(state, key);
      if (!hit || !*hit) std::abort();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kEntries;
  };
  auto time_plain = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kEntries; ++i) {
      auto db = lock_db(state);
      auto st = *(*db)->prepare(
          "SELECT translated_text, provider, model FROM translations WHERE id = ?1");
      st.bind(1, ids[static_cast<std::size_t>(i) % ids.size()]);
      auto row = st.query_one([](database::Statement& r) { return r.column_text(0); });
      if (!row || !*row) std::abort();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kEntries;
  };
  std::vector<double> lookups, plain;
  for (int i = 0; i < 20; ++i) {
    lookups.push_back(time_lookups());
    plain.push_back(time_plain());
  }
  std::printf("cache lookup vs plain primary-key read (%d rows, 20 alternating rounds):\n",
              static_cast<int>(ids.size()));
  std::printf("  lookup_cached_translation  median %.2f us/op\n", percentile(lookups, 0.5));
  std::printf("  SELECT … WHERE id = ?1     median %.2f us/op\n", percentile(plain, 0.5));
  std::printf("  ratio %.2f\n", percentile(lookups, 0.5) / percentile(plain, 0.5));
  return 0;
}
