/*
 * Builds the typed JSON messages a streamed answer sends over the IPC channel: "started", "delta",
 * "done" and "error". A fresh answer sends started, then one delta per piece through
 * forward_delta, then done from finish_streamed_answer. A cached answer is replayed as started and
 * done only, both flagged cached, with no deltas. Every send goes through serialize_stream_event,
 * so a failed send never ends the command.
 */
#include "native/ai/stream.hpp"

#include <exception>

#include "base/text.hpp"

namespace zorvane::ai {

base::OrderedJson started_event(std::string_view provider, std::string_view model, bool cached) {
  base::OrderedJson j = base::OrderedJson::object();
  j["type"] = "started";
  j["provider"] = provider;
  j["model"] = model;
  j["cached"] = cached;
  return j;
}

base::OrderedJson delta_event(std::string_view text) {
  base::OrderedJson j = base::OrderedJson::object();
  j["type"] = "delta";
  j["text"] = text;
  return j;
}

base::OrderedJson done_event(std::string_view text, bool cached, std::string_view provider,
                             std::string_view model) {
  base::OrderedJson j = base::OrderedJson::object();
  j["type"] = "done";
  j["text"] = text;
  j["cached"] = cached;
  j["provider"] = provider;
  j["model"] = model;
  return j;
}

base::OrderedJson error_event(const AppError& error) {
  base::OrderedJson j = base::OrderedJson::object();
  j["type"] = "error";
  j["error"] = app_error_to_json(error);
  return j;
}

void serialize_stream_event(base::ipc::Channel& channel, const base::OrderedJson& event) {
  try {
    // Only std::exception is caught; any other thrown type still propagates.
    channel.send(event);
  } catch (const std::exception&) {
    // Ignored: the command runs to its end whether or not anyone still listens.
  }
}

ai_core::OnDelta forward_delta(base::ipc::Channel& channel) {
  // The channel is captured by reference, so it must outlive the returned callback.
  return
      [&channel](std::string_view piece) { serialize_stream_event(channel, delta_event(piece)); };
}

void replay_cached_answer(base::ipc::Channel& channel, const CachedTranslation& row) {
  serialize_stream_event(channel, started_event(row.provider, row.model, true));
  // The receiver gets the whole cached text in the single done event.
  serialize_stream_event(channel, done_event(row.translated_text, true, row.provider, row.model));
}

ai_core::PassageContext context_to_send(const ai_core::PassageContext& context,
                                        bool send_surroundings) {
  if (send_surroundings) return context;
  // Every field other than selected and whole_page keeps its default value in the copy.
  ai_core::PassageContext out;
  out.selected = context.selected;
  out.whole_page = context.whole_page;
  return out;
}

AppResult<void> finish_streamed_answer(AppState& state, bool store, base::ipc::Channel& channel,
                                       const CacheKeyInput& key, const StreamedAnswerRow& row,
                                       const ai_core::CompletionResult& answer) {
  // A whitespace-only answer fails before the store step, so it is neither cached nor sent as
  // done. The caller reports the error instead.
  if (base::text::trim(answer.text).empty()) {
    return base::err(AppError::invalid_response(std::string(kEmptyResponse)));
  }
  if (store) {
    ZV_CHECK(store_translation(
        state, key,
        CacheEntry{row.document_id, row.source_text, answer.text, row.provider, answer.model}));
  }
  // done is sent only after the store step, marked not cached.
  serialize_stream_event(channel, done_event(answer.text, false, row.provider, answer.model));
  return {};
}

}  // namespace zorvane::ai
