/*
 * AI reading commands. Each reads its request record with arg_record and a reader from the ai
 * code, then calls the matching ai function with the app state. translate_text and assist push
 * their output through the call's onEvent channel and answer null after that function returns. The
 * rest answer the function's result, and list_conversation and list_page_translations turn each
 * list of rows into a JSON array.
 */
#include "native/commands/ai.hpp"

#include "base/record_reader.hpp"
#include "native/ai/conversations.hpp"
#include "native/ai/page_translations.hpp"
#include "native/ai/reading.hpp"
#include "native/ai/requests.hpp"
#include "native/commands/study_args.hpp"

namespace zorvane::commands {

namespace {

// This wraps a per-row converter into one that maps a whole row list to a JSON array, so an empty
// list answers [] rather than null.
template <class F>
auto json_list(F to_json) {
  return [to_json](const auto& rows) {
    base::OrderedJson out = base::OrderedJson::array();
    for (const auto& row : rows) out.push_back(to_json(row));
    return out;
  };
}

}  // namespace

CommandResult translate_text(CommandContext& ctx) {
  // The request is read before the channel is looked up, so a bad request is refused even when no
  // channel was passed.
  auto req = ZV_TRY(arg_record(ctx.call, "req", ai::read_translate_request));
  auto channel = ZV_TRY(ctx.channel("onEvent"));
  // The command answers null once this returns; what the call produced reaches the caller through
  // the channel.
  ai::translate_text(ctx.state, req, *channel);
  return Answer(base::OrderedJson(nullptr));
}

CommandResult assist(CommandContext& ctx) {
  auto req = ZV_TRY(arg_record(ctx.call, "req", ai::read_assist_request));
  auto channel = ZV_TRY(ctx.channel("onEvent"));
  ai::assist(ctx.state, req, *channel);
  return Answer(base::OrderedJson(nullptr));
}

CommandResult analyze_word(CommandContext& ctx) {
  auto req = ZV_TRY(arg_record(ctx.call, "req", ai::read_word_request));
  return answer(ai::analyze_word(ctx.state, req));
}

CommandResult translate_page_image(CommandContext& ctx) {
  auto req = ZV_TRY(arg_record(ctx.call, "req", ai::read_page_image_request));
  return answer(ai::translate_page_image(ctx.state, req));
}

CommandResult list_conversation(CommandContext& ctx) {
  auto document_id = ZV_TRY(arg_string(ctx.call, "documentId"));
  return answer_with(ai::list_conversation(ctx.state, document_id),
                     json_list(ai::conversation_turn_to_json));
}

CommandResult list_page_translations(CommandContext& ctx) {
  auto document_id = ZV_TRY(arg_string(ctx.call, "documentId"));
  // The page goes through base::read_u32, so a value that reader rejects is refused under the page
  // key before any lookup.
  const std::uint32_t page = ZV_TRY(arg_record(ctx.call, "page", base::read_u32));
  return answer_with(ai::list_page_translations(ctx.state, document_id, page),
                     json_list(ai::stored_translation_to_json));
}

}  // namespace zorvane::commands
