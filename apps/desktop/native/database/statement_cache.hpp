#pragma once
// Statements compiled once and run many times within one unit of work (for example the
// changes of one sync item). Must not outlive its connection.
#include <map>
#include <string>
#include <string_view>

#include "native/database/sqlite.hpp"

namespace zorvane::database {

class StatementCache {
 public:
  explicit StatementCache(Connection& db) : db_(db) {}
  Connection& connection() { return db_; }
  // The statement for `sql`, reset and ready to bind.
  DbResult<Statement*> get(std::string_view sql);

 private:
  Connection& db_;
  std::map<std::string, Statement, std::less<>> statements_;
};

}  // namespace zorvane::database
