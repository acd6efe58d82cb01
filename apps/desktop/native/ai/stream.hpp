#pragma once
// The steps every streamed AI answer shares: the channel messages, forwarding pieces,
// replaying a cached answer, and the end of an answer with its emptiness test and store.
#include <string_view>

#include "ai-core/completion.hpp"
#include "ai-core/records.hpp"
#include "base/ipc.hpp"
#include "base/json_strict.hpp"
#include "native/ai/cache.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::ai {

inline constexpr std::string_view kEmptyResponse = "empty response";

base::OrderedJson started_event(std::string_view provider, std::string_view model, bool cached);
base::OrderedJson delta_event(std::string_view text);
base::OrderedJson done_event(std::string_view text, bool cached, std::string_view provider,
                             std::string_view model);
base::OrderedJson error_event(const AppError& error);

// Send failures are the channel's own affair: a closed window must not stop the command.
void serialize_stream_event(base::ipc::Channel& channel, const base::OrderedJson& event);
ai_core::OnDelta forward_delta(base::ipc::Channel& channel);
void replay_cached_answer(base::ipc::Channel& channel, const CachedTranslation& row);

// Without the surroundings the copy keeps only the passage and its whole-page flag.
ai_core::PassageContext context_to_send(const ai_core::PassageContext& context,
                                        bool send_surroundings);

struct StreamedAnswerRow {
  std::string_view document_id;
  std::string_view source_text;
  std::string_view provider;
};

// Tests the answer for emptiness, stores it when `store` is on, then sends "done".
AppResult<void> finish_streamed_answer(AppState& state, bool store, base::ipc::Channel& channel,
                                       const CacheKeyInput& key, const StreamedAnswerRow& row,
                                       const ai_core::CompletionResult& answer);

}  // namespace zorvane::ai
