#pragma once
// Values read out of untyped JSON (a peer's answer, a stored blob): a member that is absent,
// of another type, or of a value that is not an object at all is none, never an exception.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"

namespace zorvane::base {

// Each for Json and OrderedJson.
// The member `key` of an object; null when `value` is not an object or has no such member.
template <class J>
const J* json_member(const J& value, std::string_view key);
// The member, or a null value.
template <class J>
const J& json_member_or_null(const J& value, std::string_view key);

// The member when it is of the type named; none otherwise.
template <class J>
std::optional<std::string> json_string_member(const J& value, std::string_view key);
template <class J>
std::optional<bool> json_bool_member(const J& value, std::string_view key);
// A JSON integer that fits 64 signed bits (not 2.0, not 2^63).
template <class J>
std::optional<std::int64_t> json_integer_member(const J& value, std::string_view key);
// Any JSON number, integers included.
template <class J>
std::optional<double> json_number_member(const J& value, std::string_view key);

// The value at a JSON pointer made of plain keys and array indexes ("/choices/0/text", no
// escapes); null when absent.
const Json* json_at(const Json& root, std::string_view pointer);
// The value at `pointer` when it is a string.
std::optional<std::string_view> json_string_at(const Json& root, std::string_view pointer);
// A non-negative JSON integer; anything else (negative, fractional, other types, none) is none.
std::optional<std::uint64_t> json_count(const Json* value);

}  // namespace zorvane::base
