/*
 * Book finder commands. Search and the two download commands read a record argument with
 * arg_record, call the discover code and answer through answer_with. download_book and
 * download_starter_book also require an onEvent channel, which they pass on to the download.
 * Search, covers and archive downloads go to discover::archive_base_url(). book_cover skips the
 * error path: any failure there answers null.
 */
#include "native/commands/discover.hpp"

#include "native/commands/study_args.hpp"
#include "native/core/state.hpp"
#include "native/discover/books.hpp"
#include "native/discover/packs.hpp"

namespace zorvane::commands {

CommandResult search_books(CommandContext& ctx) {
  auto search = arg_record(ctx.call, "search", discover::read_book_search);
  if (!search) return base::err(std::move(search).error());
  return answer_with(discover::search_books(ctx.state, discover::archive_base_url(), *search),
                     discover::book_search_results_to_json);
}

CommandResult book_cover(CommandContext& ctx) {
  auto id = arg_string(ctx.call, "id");
  if (!id) return base::err(std::move(id).error());
  // The cover is read with the state's http_client directly; the result can fail outright, or
  // succeed with no cover in it.
  auto cover =
      discover::read_archive_cover(discover::archive_base_url(), *id, *ctx.state.http_client);
  // Every failure is "no cover": the finder shows its placeholder.
  if (!cover || !*cover) return Answer(base::OrderedJson(nullptr));
  // Both layers were checked above, so the cover value is moved out as the answer.
  return Answer(base::OrderedJson(std::move(**cover)));
}

CommandResult download_book(CommandContext& ctx) {
  auto book = arg_record(ctx.call, "book", discover::read_book_download);
  if (!book) return base::err(std::move(book).error());
  // The channel is looked up after the record, so a bad record is refused even without a channel.
  auto channel = ctx.channel("onEvent");
  if (!channel) return base::err(std::move(channel).error());
  return answer_with(
      discover::download_archive_book(ctx.state, discover::archive_base_url(), *book, *channel),
      documents::document_to_json);
}

CommandResult cancel_book_download(CommandContext& ctx) {
  auto id = arg_string(ctx.call, "id");
  if (!id) return base::err(std::move(id).error());
  // answer_null answers JSON null on success and passes any failure from the cancel through.
  return answer_null(discover::cancel_book_download(ctx.state, *id));
}

CommandResult download_starter_book(CommandContext& ctx) {
  auto book = arg_record(ctx.call, "book", discover::read_starter_download);
  if (!book) return base::err(std::move(book).error());
  auto channel = ctx.channel("onEvent");
  if (!channel) return base::err(std::move(channel).error());
  return answer_with(discover::download_starter_flow(ctx.state, *book, *channel),
                     documents::document_to_json);
}

CommandResult list_language_packs(CommandContext& ctx) {
  return answer_with(discover::list_language_packs(ctx.state),
                     discover::language_pack_list_to_json);
}

}  // namespace zorvane::commands
