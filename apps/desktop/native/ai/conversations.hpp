#pragma once
// The assistant's conversation turns of a book: stored by assist, listed when the book opens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::ai {

struct ConversationTurn {
  std::string id;
  std::string document_id;
  std::optional<std::uint32_t> page;
  std::string role;
  std::string content;
  std::string created_at;
};

inline constexpr std::int64_t kConversationTurnsListed = 100;

AppResult<void> insert_conversation_turn(AppState& state, std::string_view document_id,
                                         std::optional<std::uint32_t> page, std::string_view role,
                                         std::string_view content);
// The newest 100 turns of the book, oldest first; equal stamps in insertion order.
AppResult<std::vector<ConversationTurn>> list_conversation(AppState& state,
                                                           std::string_view document_id);
base::OrderedJson conversation_turn_to_json(const ConversationTurn& turn);

}  // namespace zorvane::ai
