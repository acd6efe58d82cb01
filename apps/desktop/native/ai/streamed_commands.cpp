// translate_text and assist: answers that grow while the model writes them.
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "native/ai/conversations.hpp"
#include "native/ai/provider_choice.hpp"
#include "native/ai/reading.hpp"
#include "native/ai/reading_steps.hpp"
#include "native/ai/stream.hpp"
#include "native/app_base/ai_error.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/documents/document.hpp"

namespace zorvane::ai {

namespace {

// The log line carries only the error's kind; the full error goes to the channel as an error
// event.
void report_failure(base::ipc::Channel& channel, std::string_view message, const AppError& error) {
  ZV_WARN(kLogTarget, message, {base::log::plain("kind", app_error_kind(error))});
  serialize_stream_event(channel, error_event(error));
}

// Each ZV_TRY failure returns early, and translate_text turns it into an error event. A failure
// before started_event means the receiver sees an error with no started event before it.
AppResult<void> run_translation(AppState& state, const TranslateRequest& req,
                                base::ipc::Channel& channel) {
  const auto document = ZV_TRY(find_document(state, req.document_id));
  const Settings settings = ZV_TRY(load_settings(state));
  // The key holds only the selected text, not the surroundings. The same selection on the same
  // page, languages and style hits one entry whatever context was sent.
  const CacheKeyInput key{document.file_hash,
                          req.page,
                          CacheKind::Selection,
                          req.context.selected,
                          view(req.source_language),
                          req.target_language,
                          req.style};
  if (!req.force_refresh) {
    if (auto hit = ZV_TRY(lookup_cached_translation(state, key))) {
      replay_cached_answer(channel, *hit);
      return {};
    }
  }
  ai_core::TranslateInput input;
  input.target_language = req.target_language;
  input.style = req.style;
  // The privacy setting decides whether the provider sees more than the selection and its
  // whole-page flag.
  input.passage = context_to_send(req.context, settings.privacy.sendSurroundingContext);
  input.source_language = req.source_language;

  const ChosenModel chosen =
      choose_model(settings.ai, CacheKind::Selection, req.quality_override, req.style);
  const auto provider = ZV_TRY(build_ai_provider(state, chosen, settings, req.quality_override));
  const std::string provider_id(provider->id());
  serialize_stream_event(channel,
                         started_event(provider_id, started_model_label(chosen, settings), false));
  auto answer = provider->translate(chosen.choice, input, forward_delta(channel));
  // A provider error arrives after the started event has already gone out, so the receiver sees
  // started followed by error.
  if (!answer) return base::err(ai_error_to_app_error(std::move(answer).error()));
  return finish_streamed_answer(state, settings.privacy.storeTranslations, channel, key,
                                {document.id, req.context.selected, provider_id}, *answer);
}

struct AssistKind {
  CacheKind cache;
  std::string_view text;
};

// Any kind that is not listed, including "explain", falls back to Explain.
AssistKind assist_kind(std::string_view kind) {
  if (kind == "ask") return {CacheKind::Ask, "ask"};
  if (kind == "grammar") return {CacheKind::Grammar, "grammar"};
  if (kind == "summarize") return {CacheKind::Summarize, "summarize"};
  return {CacheKind::Explain, "explain"};
}

AppResult<void> run_assist(AppState& state, const AssistRequest& req, base::ipc::Channel& channel) {
  const auto document = ZV_TRY(find_document(state, req.document_id));
  const Settings settings = ZV_TRY(load_settings(state));
  const AssistKind kind = assist_kind(req.kind);
  std::optional<std::string> question;
  if (req.question) {
    // A question that is only white space counts as no question.
    const std::string_view trimmed = base::text::trim(*req.question);
    if (!trimmed.empty()) question = std::string(trimmed);
  }
  if (kind.cache == CacheKind::Ask && !question) {
    return base::err(AppError::internal(std::string(kTypeAQuestion)));
  }
  // The subject is the selected text when a context is given, otherwise the page text, or empty
  // when there is neither.
  const std::string subject =
      req.context ? req.context->selected : req.page_text.value_or(std::string());
  // The question comes before kUnitSeparator and the subject after it. Without a question, the key
  // text still starts with the separator.
  const std::string source_text =
      fmt::format("{}{}{}", question.value_or(std::string()), kUnitSeparator, subject);
  const CacheKeyInput key{
      document.file_hash,  req.page, kind.cache, source_text, view(req.source_language),
      req.target_language, "-"};

  // The user turn is stored before the cache lookup, so a cached replay is recorded in the
  // conversation as well. Its assistant turn is the cached text.
  if (question) {
    ZV_CHECK(insert_conversation_turn(state, document.id, req.page, "user", *question));
  }
  if (!req.force_refresh) {
    if (auto hit = ZV_TRY(lookup_cached_translation(state, key))) {
      if (question) {
        ZV_CHECK(insert_conversation_turn(state, document.id, req.page, "assistant",
                                          hit->translated_text));
      }
      replay_cached_answer(channel, *hit);
      return {};
    }
  }

  ai_core::AssistInput input;
  input.kind = std::string(kind.text);
  input.target_language = req.target_language;
  input.source_language = req.source_language;
  input.question = question;
  if (req.context) {
    input.passage = context_to_send(*req.context, settings.privacy.sendSurroundingContext);
  } else {
    input.page_text = req.page_text;
  }
  input.page = req.page;

  const ChosenModel chosen =
      choose_model(settings.ai, kind.cache, req.quality_override, std::nullopt);
  const auto provider = ZV_TRY(build_ai_provider(state, chosen, settings, req.quality_override));
  const std::string provider_id(provider->id());
  serialize_stream_event(channel,
                         started_event(provider_id, started_model_label(chosen, settings), false));
  const ai_core::OnDelta on_delta = forward_delta(channel);
  // Summarize has no branch of its own. It goes to assist_explain, and input.kind still says
  // "summarize".
  auto answer = kind.cache == CacheKind::Ask ? provider->assist_ask(chosen.choice, input, on_delta)
                : kind.cache == CacheKind::Grammar
                    ? provider->assist_grammar(chosen.choice, input, on_delta)
                    : provider->assist_explain(chosen.choice, input, on_delta);
  if (!answer) return base::err(ai_error_to_app_error(std::move(answer).error()));
  // The assistant turn is written before finish_streamed_answer runs its emptiness test.
  if (question) {
    ZV_CHECK(insert_conversation_turn(state, document.id, req.page, "assistant", answer->text));
  }
  return finish_streamed_answer(state, settings.privacy.storeTranslations, channel, key,
                                {document.id, subject, provider_id}, *answer);
}

}  // namespace

void translate_text(AppState& state, const TranslateRequest& request, base::ipc::Channel& channel) {
  // Errors never leave these commands; they end as a warning log and an error event on the
  // channel.
  if (auto done = run_translation(state, request, channel); !done) {
    report_failure(channel, "translation failed", done.error());
  }
}

void assist(AppState& state, const AssistRequest& request, base::ipc::Channel& channel) {
  if (auto done = run_assist(state, request, channel); !done) {
    report_failure(channel, "assist request failed", done.error());
  }
}

}  // namespace zorvane::ai
