/*
 * Hands out one prepared statement per SQL text; a cached one is reset first. Map nodes never
 * move, so returned pointers stay valid while the cache lives.
 */
#include "native/database/statement_cache.hpp"

namespace zorvane::database {

DbResult<Statement*> StatementCache::get(std::string_view sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) {
    it->second.reset();
    return &it->second;
  }
  auto st = ZV_TRY(db_.prepare(sql));
  auto [it, added] = statements_.emplace(std::string(sql), std::move(st));
  return &it->second;
}

}  // namespace zorvane::database
