/*
 * Reads typed members and pointer paths out of parsed JSON trees without throwing: each reader
 * first finds the value, then checks its kind, and gives none or null on any mismatch. The member
 * readers are templates defined here and explicitly instantiated for Json and OrderedJson. json_at
 * walks a slash-separated path one token at a time; json_string_at and json_count read the value
 * it lands on.
 */
#include "base/json_values.hpp"

#include <charconv>
#include <limits>

namespace zorvane::base {

// The pointer points into `value`, so it is valid only while that tree lives and the member is not
// removed.
template <class J>
const J* json_member(const J& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

template <class J>
const J& json_member_or_null(const J& value, std::string_view key) {
  // One shared null per tree kind lets an absent member still be returned by reference; it is
  // built once and never changes.
  static const J kNull;
  const J* member = json_member(value, key);
  return member ? *member : kNull;
}

template <class J>
std::optional<std::string> json_string_member(const J& value, std::string_view key) {
  const J* member = json_member(value, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->template get<std::string>();
}

template <class J>
std::optional<bool> json_bool_member(const J& value, std::string_view key) {
  const J* member = json_member(value, key);
  if (!member || !member->is_boolean()) return std::nullopt;
  return member->template get<bool>();
}

template <class J>
std::optional<std::int64_t> json_integer_member(const J& value, std::string_view key) {
  const J* member = json_member(value, key);
  if (!member) return std::nullopt;
  // An unsigned value is checked against the signed maximum, so 9223372036854775808, one past it,
  // gives none. Floating values such as 2.0 are neither integer kind and also give none.
  if (member->is_number_unsigned()) {
    const auto u = member->template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (member->is_number_integer()) return member->template get<std::int64_t>();
  return std::nullopt;
}

template <class J>
std::optional<double> json_number_member(const J& value, std::string_view key) {
  const J* member = json_member(value, key);
  if (!member || !member->is_number()) return std::nullopt;
  // Integers are converted to double here, so values beyond 2^53 may round.
  return member->template get<double>();
}

// Explicit instantiations: the templates are defined only in this file, so every tree kind callers
// use must be listed here.
#define ZV_JSON_MEMBERS(J)                                                              \
  template const J* json_member(const J&, std::string_view);                            \
  template const J& json_member_or_null(const J&, std::string_view);                    \
  template std::optional<std::string> json_string_member(const J&, std::string_view);   \
  template std::optional<bool> json_bool_member(const J&, std::string_view);            \
  template std::optional<std::int64_t> json_integer_member(const J&, std::string_view); \
  template std::optional<double> json_number_member(const J&, std::string_view);
ZV_JSON_MEMBERS(Json)
ZV_JSON_MEMBERS(OrderedJson)
#undef ZV_JSON_MEMBERS

const Json* json_at(const Json& root, std::string_view pointer) {
  const Json* current = &root;
  // Each pass drops the leading slash and takes the token up to the next slash, so
  // "/choices/0/text" yields "choices", then "0", then "text". An empty pointer skips the loop and
  // gives the root itself.
  while (!pointer.empty()) {
    pointer.remove_prefix(1);  // the "/"
    std::size_t end = pointer.find('/');
    std::string_view token = pointer.substr(0, end);
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    if (current->is_object()) {
      auto it = current->find(token);
      if (it == current->end()) return nullptr;
      current = &*it;
    } else if (current->is_array()) {
      std::size_t index = 0;
      // from_chars into an unsigned refuses "-1"; the end check refuses "0x" and the empty check
      // refuses the token between "//".
      auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      if (ec != std::errc() || p != token.data() + token.size() || token.empty() ||
          index >= current->size()) {
        return nullptr;
      }
      current = &(*current)[index];
    } else {
      return nullptr;
    }
  }
  return current;
}

std::optional<std::string_view> json_string_at(const Json& root, std::string_view pointer) {
  const Json* v = json_at(root, pointer);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  // The view points into the tree's own string, so it lasts only as long as `root` is alive and
  // unchanged.
  return std::string_view(v->get_ref<const std::string&>());
}

std::optional<std::uint64_t> json_count(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace zorvane::base
