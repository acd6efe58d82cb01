// libFuzzer: the inbox scanner takes an answer exactly when the JSON reader would, but for
// what it leaves to each item's own reading and an answer of white space alone; wherever the
// answer is split, it finds the same items; and an answer the JSON reader takes yields the items
// the reader finds in it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"
#include "native/sync/inbox_reader.hpp"

using zorvane::base::Json;
using zorvane::sync::InboxItemText;
using zorvane::sync::InboxScanner;

namespace {

struct Scan {
  bool whole = false;
  std::vector<InboxItemText> items;
  std::vector<std::size_t> ends;  // where each item ends in the answer
};

Scan scan(std::string_view text, const std::vector<std::size_t>& cuts, std::uint64_t limit) {
  Scan out;
  InboxScanner scanner(limit);
  std::size_t fed = 0, piece_end = 0;
  auto on_item = [&](InboxItemText&& item) {
    out.items.push_back(std::move(item));
    out.ends.push_back(piece_end);
    return true;
  };
  for (std::size_t at = 0; at <= cuts.size(); ++at) {
    piece_end = at < cuts.size() ? cuts[at] : text.size();
    if (scanner.feed(text.substr(fed, piece_end - fed), on_item) == InboxScanner::Fed::Broken) {
      return out;
    }
    fed = piece_end;
  }
  out.whole = scanner.finish();
  return out;
}

bool same(const Scan& a, const Scan& b) {
  if (a.whole != b.whole || a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const auto &x = a.items[i], &y = b.items[i];
    if (x.text != y.text || x.size != y.size || x.too_large != y.too_large || x.id != y.id ||
        x.kind != y.kind) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Scan whole = scan(text, {}, size + 1);

  // Split anywhere, kept or measured: the same items.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  if (!same(whole, scan(text, {cut}, size + 1))) std::abort();
  const Scan small = scan(text, {cut}, 8);
  if (small.whole != whole.whole || small.items.size() != whole.items.size()) std::abort();

  // Byte by byte tells where each item ends.
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < size; ++i) every.push_back(i);
  const Scan bytes = scan(text, every, size + 1);
  if (!same(whole, bytes)) std::abort();

  // Only past thousands of levels does the scanner stop telling brackets apart.
  if (size > 4096) return 0;
  // The JSON reader takes a NUL byte for the end of its text. To the scanner it is one control
  // character as any other: refused outside an item's strings, the item's to judge inside them.
  if (text.find('\0') != std::string_view::npos) {
    std::string other(text);
    std::replace(other.begin(), other.end(), '\0', '\x01');
    const Scan alike = scan(other, {}, size + 1);
    if (alike.whole != whole.whole || alike.items.size() != whole.items.size()) std::abort();
    return 0;
  }
  // White space alone is an empty inbox, which the JSON reader calls no value.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    if (!whole.whole || !whole.items.empty()) std::abort();
    return 0;
  }
  const bool accepted = Json::accept(text);
  if (accepted && !whole.whole) std::abort();
  if (!whole.whole) return 0;

  // What the scanner took but the JSON reader did not lies inside the items: with each item
  // written as 0 the reader takes it.
  if (!accepted) {
    std::string envelope;
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.items.size(); ++i) {
      // An item ends with the byte fed last, or a number just before it.
      const std::string& item = bytes.items[i].text;
      auto ends_at = [&](std::size_t end) {
        return end >= item.size() && text.substr(end - item.size(), item.size()) == item;
      };
      std::size_t end = bytes.ends[i];
      if (!ends_at(end)) --end;
      if (!ends_at(end)) std::abort();
      envelope.append(text.substr(from, end - item.size() - from)).append("0");
      from = end;
    }
    envelope.append(text.substr(from));
    if (!Json::accept(envelope)) std::abort();
    return 0;
  }

  // An answer both take: its items are the reader's, as far as each can be read alone.
  const Json value = Json::parse(text);
  if (!value.is_object() || !value.contains("items") || !value["items"].is_array()) return 0;
  // Of a repeated name the reader keeps the last value, the scanner the first "items".
  bool repeated = false;
  zorvane::base::JsonReadOptions options;
  options.on_repeated_keys = [&](std::string_view, Json&, const std::vector<std::string>&, bool) {
    repeated = true;
    return true;
  };
  if (!zorvane::base::read_json(text, options) || repeated) return 0;
  const Json& items = value["items"];
  if (items.size() != whole.items.size()) std::abort();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (Json::parse(whole.items[i].text) != items[i]) std::abort();
  }
  return 0;
}
