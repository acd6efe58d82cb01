/*
 * Stores and lists the assistant's conversation turns of a document, and turns a turn into JSON.
 * insert_conversation_turn and list_conversation each hold the database lock for their own call.
 * The listing returns at most kConversationTurnsListed turns, the newest ones, oldest first.
 * conversation_turn_to_json gives the fixed key order the listing command sends.
 */
#include "native/ai/conversations.hpp"

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"

namespace zorvane::ai {

// An absent page is bound as such, and the listing reads it back as an absent page, shown as null
// in JSON.
AppResult<void> insert_conversation_turn(AppState& state, std::string_view document_id,
                                         std::optional<std::uint32_t> page, std::string_view role,
                                         std::string_view content) {
  auto db = ZV_TRY(lock_db(state));
  // Each turn gets its own uuid, so storing the same content twice gives two turns, as the assist
  // test's four listed turns show.
  const std::string id = base::uuid_v4();
  const std::string now = base::now_rfc3339();
  auto st = ZV_TRY(database::prepare(
      *db,
      "INSERT INTO ai_conversations (id, document_id, page, role, content, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  st.bind(1, id).bind(2, document_id).bind(3, page).bind(4, role).bind(5, content).bind(6, now);
  return database::run(st);
}

// The inner query takes the newest 100 rows with rowid breaking ties. Of two turns sharing a stamp
// at the cut, the one inserted later is kept: in the listing test t51 is kept over t50. The outer
// query then puts the kept rows in ascending order.
AppResult<std::vector<ConversationTurn>> list_conversation(AppState& state,
                                                           std::string_view document_id) {
  auto db = ZV_TRY(lock_db(state));
  // The outer order keeps rowid as its second key: an answer stored in the same
  // millisecond as its question must not come before it.
  auto st = ZV_TRY(database::prepare(
      *db,
      "SELECT id, document_id, page, role, content, created_at FROM (\n"
      "  SELECT rowid AS turn_order, * FROM ai_conversations WHERE document_id = ?1\n"
      "  ORDER BY created_at DESC, rowid DESC LIMIT ?2\n"
      ") ORDER BY created_at ASC, turn_order ASC"));
  // The limit is bound as a parameter from kConversationTurnsListed, so it is changed in the
  // header, not in the SQL text.
  st.bind(1, document_id).bind(2, kConversationTurnsListed);
  return database::read_rows<ConversationTurn>(st, [](const database::Statement& row) {
    database::RowReader r(row);
    ConversationTurn t;
    t.id = r.text(0);
    t.document_id = r.text(1);
    // A NULL page column gives an absent page.
    t.page = r.optional_u32(2);
    t.role = r.text(3);
    t.content = r.text(4);
    t.created_at = r.text(5);
    return r.finish(std::move(t));
  });
}

// The keys are set in a fixed order, and the listing test expects a dump that starts with id and
// then documentId.
base::OrderedJson conversation_turn_to_json(const ConversationTurn& turn) {
  base::OrderedJson j = base::OrderedJson::object();
  j["id"] = turn.id;
  j["documentId"] = turn.document_id;
  j["page"] = turn.page ? base::OrderedJson(*turn.page) : base::OrderedJson(nullptr);
  j["role"] = turn.role;
  j["content"] = turn.content;
  j["createdAt"] = turn.created_at;
  return j;
}

}  // namespace zorvane::ai
