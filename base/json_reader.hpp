#pragma once
// Reading JSON from outside in time linear in its length, with bounds on nesting and on
// the memory the value takes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane::base {

// Where a lenient read stood in for part of a string: the JSON pointer of the value, or of
// the member whose name it was (`name`), as the value was read.
struct JsonRepair {
  std::string pointer;
  bool name = false;
  bool operator==(const JsonRepair&) const = default;
};

struct JsonReadOptions {
  std::size_t max_depth = 0;     // 0: no limit. Nesting of arrays and objects (top value = 1).
  std::uint64_t max_memory = 0;  // 0: no limit. An estimate of the value's bytes in memory.
  // Reads a bad value as a stand-in instead of refusing the whole text: a byte of a string
  // that is not UTF-8 and a lone surrogate escape as U+FFFD, a raw control character in a
  // string as itself, a number beyond a double's range as an infinity of its sign (a value no
  // reader of the app takes). Broken structure is still refused.
  bool lenient = false;
  // With lenient: gets where each string that needed it stands, in text order, so a caller
  // can refuse a repaired name or identity (two different ones may read alike). What it gets
  // counts against max_memory.
  std::vector<JsonRepair>* repairs = nullptr;
  // Called at the end of an object one of whose keys came twice (the last value was kept);
  // `member` is the key this object is the value of (empty at the top or in an array).
  // Answer false to drop the object from its parent (ignored at the top).
  std::function<bool(std::string_view member, Json& object,
                     const std::vector<std::string>& repeated, bool nested)>
      on_repeated_keys;
};

enum class JsonReadFailure { NotJson, TooDeep, TooLarge };

struct JsonReadError {
  JsonReadFailure why = JsonReadFailure::NotJson;
  std::string message;
};

// The value of `text` (one JSON value, white space around it allowed). Not JSON (bad
// UTF-8, a lone surrogate escape, a number beyond a double's range, unless lenient), deeper
// than max_depth or larger than max_memory: an error.
Result<Json, JsonReadError> read_json(std::string_view text, const JsonReadOptions& options = {});

}  // namespace zorvane::base
