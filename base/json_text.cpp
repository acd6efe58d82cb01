#include "base/json_text.hpp"

#include <charconv>

#include "base/json_strict.hpp"
#include "base/text.hpp"

namespace zorvane::base::json_text {
namespace {

// The compact dump of one value, the writer every other form must match.
void dumped(std::string& out, const OrderedJson& value) {
  out += value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace

void string(std::string& out, std::string_view value) {
  bool plain = true;
  bool ascii = true;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
    if (byte >= 0x80) ascii = false;
  }
  // Escapes and replaced bytes are rare: the tree's own writer handles them.
  if (!plain || (!ascii && !text::is_valid_utf8(value))) {
    dumped(out, OrderedJson(std::string(value)));
    return;
  }
  out += '"';
  out += value;
  out += '"';
}

void number(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void number(std::string& out, double value) { dumped(out, OrderedJson(value)); }

}  // namespace zorvane::base::json_text
