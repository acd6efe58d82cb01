#pragma once
// Strict JSON reading: refuses a key given twice in one object, reports
// errors with line and column, and refuses anything but white space after the value.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace zorvane::base {

using Json = nlohmann::json;                 // generic values; objects in byte order
using OrderedJson = nlohmann::ordered_json;  // declared records; keys in writing order

struct JsonError {
  std::string message;  // e.g. "duplicate key `a` at line 1 column 12"
  std::size_t line = 0;
  std::size_t column = 0;
  // The key of the outermost object under which the error lies (for a key given twice
  // in the top object, that key); empty when the error lies at the top level, between
  // the top object's members, or the top value is not an object.
  std::string top_key;
};

Result<Json, JsonError> parse_json_strict(std::string_view text);
Result<OrderedJson, JsonError> parse_ordered_json_strict(std::string_view text);

// A JSON type name for complaints: "null", "boolean", "integer", "number", "string", "array",
// "object".
std::string json_type_name(const Json& v);
std::string json_type_name(const OrderedJson& v);

// The value, or null when there is none (records written in declared order unless asked).
template <class J = OrderedJson, class T>
J optional_to_json(const std::optional<T>& v) {
  return v ? J(*v) : J(nullptr);
}

}  // namespace zorvane::base
