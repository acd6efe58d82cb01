// Both provider clients against peers that never finish: each call ends within its
// limits with the error the reader is shown.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ai-core/anthropic.hpp"
#include "ai-core/client_test_support.hpp"
#include "ai-core/openai.hpp"

namespace zorvane::ai_core {
namespace {

using namespace fakes;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

enum class Client { OpenAi, Anthropic };

CallLimits small_limits() {
  CallLimits limits;
  limits.idle = milliseconds(300);
  limits.ceiling = milliseconds(1500);
  limits.max_stream_bytes = 1 << 20;
  limits.max_whole_bytes = 1 << 20;
  return limits;
}

// An answer whose body has no announced end.
ScriptedResponse unframed(ScriptedResponse r) {
  r.framing = Framing::Chunked;
  return r;
}

// 500 MB in 64 KiB writes, made as they go out.
ScriptedResponse huge(ScriptedResponse r, std::string unit) {
  std::string block;
  while (block.size() < 65'536) block += unit;
  return r.repeat(block, 500'000'000 / block.size());
}

class CallLimitsTest : public ::testing::TestWithParam<Client> {
 protected:
  std::unique_ptr<AiProvider> provider() const {
    if (GetParam() == Client::OpenAi) {
      return std::make_unique<OpenAiCompatibleClient>(
          server.url(), "k", http_client(), OpenAiFlavor::OpenAiCompatible, small_limits());
    }
    return std::make_unique<AnthropicClient>("k", server.url(), http_client(), small_limits());
  }
  // One streamed event with a piece of text, in the client's own form.
  std::string delta(std::string_view text) const {
    if (GetParam() == Client::OpenAi) {
      return sse(R"({"choices":[{"delta":{"content":")" + std::string(text) + R"("}}]})");
    }
    return sse(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":")" +
               std::string(text) + R"("}})");
  }
  std::string path() const {
    return GetParam() == Client::OpenAi ? "/chat/completions" : "/v1/messages";
  }

  FakeHttpServer server;
};

TEST_P(CallLimitsTest, MisbehavingPeersEndTheCall) {
  const AiError offline_like = AiError::network("");
  struct Case {
    const char* name;
    ScriptedResponse response;
    bool streamed;
    AiError expected;  // Network: only the variant is compared
  };
  const std::vector<Case> cases = {
      {"accepts and never answers", ScriptedResponse::silent(), true, offline_like},
      {"headers then silence", event_stream({}).stall(), true, offline_like},
      {"a piece then silence", event_stream({delta("Gr")}).stall(), true, offline_like},
      {"whole answer never comes", unframed(ScriptedResponse::json(200, "")).stall(), false,
       offline_like},
      // A byte every 50 ms is never silent for the idle limit: the ceiling ends it.
      {"drip", event_stream({delta("Gr")}).repeat(":", 1'000'000, milliseconds(50)), true,
       offline_like},
      {"500 MB stream", huge(event_stream({}), delta("x")), true,
       AiError::provider("the answer is larger than 1 MB", 0)},
      {"500 MB stream, announced", huge(event_stream({}, Framing::ContentLength), delta("x")), true,
       AiError::provider("the answer is larger than 1 MB", 0)},
      {"500 MB whole answer", huge(unframed(ScriptedResponse::json(200, "")), " "), false,
       AiError::provider("the answer is larger than 1 MB", 0)},
      {"500 MB whole answer, announced", huge(ScriptedResponse::json(200, ""), " "), false,
       AiError::provider("the answer is larger than 1 MB", 0)},
      {"500 MB error answer", huge(ScriptedResponse::json(500, ""), " "), true,
       AiError::provider("HTTP 500", 500)},
  };
  auto client = provider();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The responses before this one have ended: a disconnect from now on is this call's.
    ASSERT_TRUE(server.wait_until_no_response_plays());
    const std::size_t disconnects = server.client_disconnects();
    server.on("POST", path(), c.response);
    Deltas deltas;
    const auto start = Clock::now();
    auto r = c.streamed ? client->complete(text_request(), deltas.callback())
                        : client->complete(text_request(), {});
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r);
    if (c.expected.variant() == AiError::Variant::Network) {
      EXPECT_EQ(r.error().variant(), AiError::Variant::Network) << describe(r.error());
      // The ceiling is 1.5 s, and "for ever" was minutes: twenty times the ceiling is far
      // above any machine's noise.
      EXPECT_LT(took, 20 * small_limits().ceiling);
    } else {
      EXPECT_EQ(r.error(), c.expected);
    }
    // The client left each answer, a 500 MB one at its cap: the server got out the cap and
    // what the socket buffers between hold (tens of MB at most).
    ASSERT_TRUE(server.wait_until_no_response_plays());
    const auto sent = server.sent_before_disconnects();
    ASSERT_EQ(sent.size(), disconnects + 1);
    EXPECT_LT(sent.back(), 64u << 20);
  }
}

TEST_P(CallLimitsTest, StreamCutBeforeItsEndIsNoAnswer) {
  // "Grüße" cut inside the ü: what came was passed on, but the call fails.
  const std::string rest = delta("üße");
  const std::string cut = rest.substr(0, rest.find("ü") + 1);
  struct Case {
    const char* name;
    std::vector<std::string> writes;
  };
  const std::vector<Case> cases = {
      {"inside a character", {delta("Gr"), cut}},
      {"between events", {delta("Gr")}},
      {"before any text", {}},
  };
  auto client = provider();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("POST", path(), event_stream(c.writes, Framing::Close));
    Deltas deltas;
    auto r = client->complete(text_request(), deltas.callback());
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error(),
        AiError::network("the connection to the AI provider closed before the answer finished"));
    EXPECT_EQ(deltas.joined(), c.writes.empty() ? "" : "Gr");
  }
}

INSTANTIATE_TEST_SUITE_P(BothClients, CallLimitsTest,
                         ::testing::Values(Client::OpenAi, Client::Anthropic),
                         [](const auto& info) {
                           return info.param == Client::OpenAi ? "OpenAi" : "Anthropic";
                         });

}  // namespace
}  // namespace zorvane::ai_core
