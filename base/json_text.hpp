#pragma once
// Writing JSON text straight into a string, for answers too large to build as a tree
// first. Each piece is written exactly as OrderedJson's compact dump (non-ASCII kept,
// invalid UTF-8 replaced) would write it, so an answer keeps its bytes either way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zorvane::base::json_text {

void string(std::string& out, std::string_view value);
void number(std::string& out, std::int64_t value);
void number(std::string& out, double value);
inline void boolean(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void null(std::string& out) { out += "null"; }

// `"key":`, for keys that need no escaping.
inline void key(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

// The value, or null.
template <class T>
void optional(std::string& out, const std::optional<T>& value) {
  if (!value) {
    null(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    boolean(out, *value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    string(out, *value);
  } else if constexpr (std::is_integral_v<T>) {
    number(out, static_cast<std::int64_t>(*value));
  } else {
    number(out, *value);
  }
}

}  // namespace zorvane::base::json_text
