#pragma once
// The one builder of a JSON value from the parser's events (nlohmann's SAX interface), for the
// strict and the bounded readers. It puts each value where the parser is, without ever walking
// what it built, which keeps reading linear (nlohmann's callback parser scans the parent array
// again after every object it closes). What a reader refuses or counts is its `Rules`:
//   bool value(JsonBuilder&, const J& v)           before a scalar is stored
//   void stored(JsonBuilder&)                      after a scalar or a container is complete
//   bool open(JsonBuilder&, bool object)           before an array or object is stored
//   bool closed(JsonBuilder&, J& value)            after it was closed (no longer innermost)
//   bool key(JsonBuilder&, string_t& key)          before a key is taken
//   void text(string_t& s)                         a string or key as read (the rules may
//                                                  stand in for it)
//   J number(J&& v)                                a number as it is stored
//   bool binary(JsonBuilder&, binary_t&)           a binary value (not JSON text)
//   bool parse_error(std::size_t position, const nlohmann::detail::exception&)
// Any hook answering false ends the reading.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::base {

template <class J, class Rules>
class JsonBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  explicit JsonBuilder(Rules& rules) : rules_(rules) {}

  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(number_integer_t v) { return put(rules_.number(J(v))); }
  bool number_unsigned(number_unsigned_t v) { return put(rules_.number(J(v))); }
  bool number_float(number_float_t v, const string_t&) { return put(rules_.number(J(v))); }
  bool string(string_t& v) {
    rules_.text(v);
    return put(J(std::move(v)));
  }
  bool binary(binary_t& v) { return rules_.binary(*this, v); }

  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    rules_.text(k);
    if (!rules_.key(*this, k)) return false;
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    return rules_.parse_error(position, ex);
  }

  // ---- for the rules ----
  // Open arrays and objects around the parser's position (the top value is 1 deep).
  std::size_t depth() const { return stack_.size(); }
  // The innermost open array or object; nullptr at the top.
  J* innermost() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The key the next value of an object is stored under.
  const string_t& pending_key() const { return key_; }
  // Stores a scalar where the parser is (also one the rules made, such as a binary value).
  bool put(J&& v) {
    if (!rules_.value(*this, v)) return false;
    store(std::move(v));
    rules_.stored(*this);
    return true;
  }

  J take_value() { return std::move(root_); }

 private:
  // Stores `v` where the parser is now and gives its address in the tree.
  J* store(J&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    J& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    J& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  bool open(J&& v) {
    if (!rules_.open(*this, v.is_object())) return false;
    stack_.push_back(store(std::move(v)));
    return true;
  }

  bool close() {
    J* closed = stack_.back();
    stack_.pop_back();
    if (!rules_.closed(*this, *closed)) return false;
    rules_.stored(*this);
    return true;
  }

  Rules& rules_;
  J root_;
  std::vector<J*> stack_;
  string_t key_;
};

}  // namespace zorvane::base
