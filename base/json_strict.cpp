/*
 * Parses JSON through the library's SAX interface into a tree, refusing a key given twice in one
 * object and nesting at kMaxDepth, and turns each refusal into a short message ending in its line
 * and column. CountingIterator advances a byte counter owned by parse_strict. StrictRules reads
 * that counter by reference to place the errors it raises itself, and keeps the current member of
 * the top object so an error can name it. Errors the parser reports reach parse_error with their
 * own position and are reworded by describe.
 */
#include "base/json_strict.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json_builder.hpp"

namespace zorvane::base {
namespace {

// Deeper documents are refused: several consumers walk values recursively.
constexpr std::size_t kMaxDepth = 128;

// Walks the text for the parser and counts the bytes it has taken, so that
// errors the builder finds itself (which the parser does not place) get a position.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, std::size_t* taken) : p_(p), taken_(taken) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    if (taken_ != nullptr) ++*taken_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  // Only the position is compared, so the end iterator, which has no counter, still meets the
  // counting one.
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_;
  std::size_t* taken_;
};

// Line and column (from 1) of the last byte read when `taken` bytes have been read;
// a line feed just read puts the position at column 0 of the next line.
void place(std::string_view text, std::size_t taken, JsonError& e) {
  taken = std::min(taken, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < taken; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  e.line = line;
  e.column = taken - line_start;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The parser's complaint in the reader's own words, without its prefix and
// without the echo of the input it read.
std::string describe(std::string_view what) {
  if (auto p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
  if (starts_with(what, "parse error")) {
    if (auto p = what.find(": "); p != std::string_view::npos) what.remove_prefix(p + 2);
  }
  if (starts_with(what, "number overflow")) return "number out of range";

  std::string_view context;
  std::string_view detail = what;
  constexpr std::string_view kWhile = "syntax error while parsing ";
  if (starts_with(what, kWhile)) {
    const auto dash = what.find(" - ");
    if (dash != std::string_view::npos) {
      context = what.substr(kWhile.size(), dash - kWhile.size());
      detail = what.substr(dash + 3);
    }
  }
  // The first test that matches wins, so their order matters; `starts_with(context, "object")`
  // also takes the contexts `object key` and `object separator`.
  if (detail.ends_with("; expected end of input")) return "trailing characters";
  if (detail.find("missing closing quote") != std::string_view::npos) {
    return "EOF while parsing a string";
  }
  if (starts_with(detail, "unexpected end of input")) {
    if (starts_with(context, "object")) return "EOF while parsing an object";
    if (context == "array") return "EOF while parsing a list";
    return "EOF while parsing a value";
  }
  const bool unexpected = starts_with(detail, "unexpected ");
  if (context == "value" && (unexpected || starts_with(detail, "invalid literal"))) {
    return "expected value";
  }
  if (unexpected) {
    if (context == "object key") return "key must be a string";
    if (context == "object separator") return "expected `:`";
    if (context == "object") return "expected `,` or `}`";
    if (context == "array") return "expected `,` or `]`";
  }
  if (auto p = detail.find("; last read:"); p != std::string_view::npos)
    detail = detail.substr(0, p);
  return std::string(detail);
}

// What strict reading refuses beyond plain parsing, and where its errors lie.
template <class J>
class StrictRules {
 public:
  using Builder = JsonBuilder<J, StrictRules>;

  StrictRules(std::string_view text, const std::size_t& taken) : text_(text), taken_(taken) {}

  bool value(Builder&, const J&) { return true; }
  void text(typename J::string_t&) {}
  J number(J&& v) { return std::move(v); }
  bool binary(Builder& b, typename J::binary_t& v) { return b.put(J::binary(std::move(v))); }

  // Refuses before the new container opens, once the builder's depth has reached kMaxDepth.
  bool open(Builder& b, bool) {
    if (b.depth() >= kMaxDepth) return fail("recursion limit exceeded");
    return true;
  }
  bool closed(Builder&, J&) { return true; }

  // A finished member of the top object: later errors lie between members.
  void stored(Builder& b) {
    // Cleared after each finished top member, so an error between members, such as a missing comma
    // after `"a": 1`, names no key.
    if (b.depth() == 1) top_key_.clear();
  }

  bool key(Builder& b, const typename J::string_t& k) {
    // Set before the duplicate check, so a key repeated in the top object names itself as the top
    // key.
    if (b.depth() == 1) top_key_ = k;
    // Only the innermost object is searched, so the same key in a different object passes.
    if (b.innermost()->contains(k)) return fail(fmt::format("duplicate key `{}`", k));
    return true;
  }

  // Uses the position the parser reports rather than taken_.
  bool parse_error(std::size_t position, const nlohmann::detail::exception& ex) {
    error_.message = describe(ex.what());
    place(text_, position, error_);
    error_.top_key = top_key_;
    finish_message();
    return false;
  }

  JsonError take_error() { return std::move(error_); }

 private:
  bool fail(std::string what) {
    error_.message = std::move(what);
    place(text_, taken_, error_);
    error_.top_key = top_key_;
    finish_message();
    return false;
  }

  void finish_message() {
    error_.message += fmt::format(" at line {} column {}", error_.line, error_.column);
  }

  std::string_view text_;
  // The counter the begin iterator advances, so fail() places errors at the byte just read; it
  // must outlive these rules, as it does in parse_strict.
  const std::size_t& taken_;
  std::string top_key_;
  JsonError error_;
};

template <class J>
Result<J, JsonError> parse_strict(std::string_view text) {
  std::size_t taken = 0;
  StrictRules<J> rules(text, taken);
  JsonBuilder<J, StrictRules<J>> builder(rules);
  bool ok = false;
  try {
    // Only the begin iterator counts; the end iterator gets no counter.
    ok = J::sax_parse(CountingIterator(text.data(), &taken),
                      CountingIterator(text.data() + text.size(), nullptr), &builder);
  } catch (const nlohmann::json::exception& ex) {
    // An exception escaping the parse is reworded and placed like a parser error, but gets no top
    // key.
    JsonError e;
    e.message = describe(ex.what());
    place(text, taken, e);
    e.message += fmt::format(" at line {} column {}", e.line, e.column);
    return err(std::move(e));
  }
  if (!ok) return err(rules.take_error());
  return builder.take_value();
}

template <class J>
std::string type_name(const J& v) {
  // Signed and unsigned integers both name `integer`, floats `number`; a discarded value falls out
  // of the switch.
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    case nlohmann::json::value_t::number_float:
      return "number";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::binary:
      return "binary";
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "discarded";
}

}  // namespace

Result<Json, JsonError> parse_json_strict(std::string_view text) {
  return parse_strict<Json>(text);
}

Result<OrderedJson, JsonError> parse_ordered_json_strict(std::string_view text) {
  return parse_strict<OrderedJson>(text);
}

std::string json_type_name(const Json& v) { return type_name(v); }
std::string json_type_name(const OrderedJson& v) { return type_name(v); }

}  // namespace zorvane::base
