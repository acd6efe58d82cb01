// Runs the fake product server for tests that start the real programs: prints its
// base URL on one line, then serves until standard input closes. Every frame a tutor
// connection receives is printed as it comes: "tutor N TYPE" for connection N (from 0)
// and the message's "type", or "<close>" for a close frame and "<gone>" once the
// connection has ended.
//   --starter ID LANGUAGE NAME TITLE PDF   a beginner starter book in the pack of LANGUAGE
//                                          (display name NAME); repeatable
//   --live-voice                           the account may talk with the live tutor
//   --quiet-tutor                          the tutor greets a start, then says nothing more
//   --ai-stream FILE MS                    translations and assistant answers stream the pieces
//                                          of FILE, a JSON array of strings, one each MS ms
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/crypto.hpp"
#include "tests/support/fake_product_server.hpp"

int main(int argc, char** argv) {
  zorvane::test_support::FakeProductServer server;
  std::map<std::string, nlohmann::json> packs;
  for (int i = 1; i < argc;) {
    if (std::string_view(argv[i]) == "--live-voice") {
      server.set_user({{"id", "acct-1"},
                       {"plan", "plus"},
                       {"planName", "Plus"},
                       {"voice", {{"available", true}, {"live", true}, {"liveMaxMinutes", 10}}}});
      i += 1;
      continue;
    }
    if (std::string_view(argv[i]) == "--quiet-tutor") {
      server.quiet_tutor();
      i += 1;
      continue;
    }
    if (std::string_view(argv[i]) == "--ai-stream" && i + 2 < argc) {
      std::ifstream in(argv[i + 1], std::ios::binary);
      const auto pieces = nlohmann::json::parse(in, nullptr, false);
      if (!pieces.is_array() ||
          !std::all_of(pieces.begin(), pieces.end(), [](const auto& p) { return p.is_string(); })) {
        std::fprintf(stderr, "fake-product-server: %s is not a JSON array of strings\n",
                     argv[i + 1]);
        return 2;
      }
      server.set_ai_stream(pieces.get<std::vector<std::string>>(), "zorvane-reader-1",
                           std::chrono::milliseconds(std::atoi(argv[i + 2])));
      i += 3;
      continue;
    }
    if (std::string_view(argv[i]) != "--starter" || i + 5 >= argc) {
      std::fprintf(stderr, "fake-product-server: unknown argument %s\n", argv[i]);
      return 2;
    }
    std::ifstream in(argv[i + 5], std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto& pack = packs[argv[i + 2]];
    if (pack.is_null()) {
      pack = {{"language", argv[i + 2]},
              {"name", argv[i + 3]},
              {"tagline", "Short books for learners"},
              {"tips", nlohmann::json::array()},
              {"books", nlohmann::json::array()}};
    }
    pack["books"].push_back({{"id", argv[i + 1]},
                             {"level", "beginner"},
                             {"title", argv[i + 4]},
                             {"firstPage", 1},
                             {"sha256", zorvane::base::sha256_hex(pdf)},
                             {"size", pdf.size()}});
    server.add_starter_book(argv[i + 1], pdf);
    i += 6;
  }
  nlohmann::json list = nlohmann::json::array();
  for (auto& [language, pack] : packs) list.push_back(pack);
  server.set_packs({{"packs", list}});
  std::printf("%s\n", server.url().c_str());
  std::fflush(stdout);

  std::atomic<bool> done{false};
  std::thread tutor_report([&] {
    std::vector<std::size_t> printed;
    auto news = [&](const std::vector<std::vector<std::string>>& sessions) {
      if (sessions.size() != printed.size()) return true;
      for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (sessions[i].size() != printed[i]) return true;
      }
      return false;
    };
    while (!done) {
      if (!server.wait_for_tutor(news, std::chrono::milliseconds(200))) continue;
      const auto sessions = server.tutor_sessions();
      printed.resize(sessions.size(), 0);
      for (std::size_t i = 0; i < sessions.size(); ++i) {
        for (; printed[i] < sessions[i].size(); ++printed[i]) {
          const std::string& frame = sessions[i][printed[i]];
          std::string what = frame;
          if (!frame.starts_with('<')) {
            auto message = nlohmann::json::parse(frame, nullptr, false);
            what = message.is_object() && message.value("type", nlohmann::json()).is_string()
                       ? message["type"].get<std::string>()
                       : std::string("?");
          }
          std::printf("tutor %zu %s\n", i, what.c_str());
        }
      }
      std::fflush(stdout);
    }
  });

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  done = true;
  tutor_report.join();
  return 0;
}
