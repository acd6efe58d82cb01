/*
 * Scans a JSON answer shaped {"items": [item, ...]} incrementally, checking its structure byte by
 * byte across any number of feeds, cutting out each element of the top-level "items" array as raw
 * text, and noting that element's top-level "id" and "kind" members along the way. Outside items
 * the checks are strict: surrogate pairs, UTF-8, control characters and numbers beyond a double's
 * range all break the answer. Inside items only the grammar is followed, leaving the rest to the
 * lenient read_inbox_item. InboxPageReader drives one scanner and holds items until a byte budget
 * would be passed, then stops and marks the page cut short. shown_id and echoed_id turn an item's
 * raw id into text to display or to send back.
 */
#include "native/sync/inbox_reader.hpp"

#include <array>

#include <fmt/format.h>

#include "base/json_reader.hpp"
#include "base/text.hpp"

namespace zorvane::sync {

namespace {

// A member name longer than this is none of those the scanner looks for, even escaped.
constexpr std::size_t kMaxKeyText = 64;
// Deeper than any item an honest server sends.
constexpr std::size_t kItemDepth = 32;
// The levels of {"items": [item, ...]}: the items' own brackets open the third.
constexpr std::uint64_t kItemsDepth = 2;
// Depth of an item's own members, where "id" and "kind" are looked for.
constexpr std::uint64_t kItemTop = 3;

using base::json_lexical::hex_digit;
using base::json_lexical::is_space;

// Bytes of a string by what they ask of the scanner: 0 plain ASCII, 1 a byte past ASCII,
// 2 a quote, a backslash or a control character.
constexpr std::array<std::uint8_t, 256> kStringBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' ? 2 : c >= 0x80 ? 1 : 0;
  return t;
}();

// Past the ordinary bytes of a string and its \u escapes at once, up to the first byte that
// asks more: bytes of class `stop` or above, and an escape of a surrogate, paired only outside
// the items.
std::size_t skip_plain(const unsigned char* data, std::size_t i, std::size_t n, std::uint8_t stop) {
  for (;;) {
    while (i < n && kStringBytes[data[i]] < stop) ++i;
    if (n - i < 6 || data[i] != '\\' || data[i + 1] != 'u') return i;
    const int a = hex_digit(data[i + 2]), b = hex_digit(data[i + 3]);
    if ((a | b | hex_digit(data[i + 4]) | hex_digit(data[i + 5])) < 0 || (a == 0xD && b >= 8)) {
      return i;
    }
    i += 6;
  }
}

// Keeps at most `limit` bytes; one more byte marks the text too long and frees it, and every later
// byte is ignored. With a limit of 64, the 65th byte drops all 64.
void append_bounded(std::string& to, bool& too_long, char c, std::uint64_t limit) {
  if (too_long) return;
  if (to.size() == limit) {
    too_long = true;
    std::string().swap(to);
    return;
  }
  to.push_back(c);
}

std::string_view trim_space(std::string_view raw) {
  while (!raw.empty() && is_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_space(raw.back())) raw.remove_suffix(1);
  return raw;
}

// The name a raw JSON string (quotes included, white space around) stands for; empty when it
// is not one.
std::string key_name(std::string_view raw) {
  raw = trim_space(raw);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return {};
  if (raw.find('\\') == std::string_view::npos) return std::string(raw.substr(1, raw.size() - 2));
  auto decoded = base::read_json(raw);
  return decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
}

}  // namespace

InboxScanner::InboxScanner(std::uint64_t item_limit) : item_limit_(item_limit) {}

// Bracket kinds are remembered only for the first kCheckedDepth levels; below them a comma cannot
// tell a key from a value.
void InboxScanner::open(bool object) {
  if (depth_ < kCheckedDepth) object_at_[depth_] = object;
  ++depth_;
  expect_ = object ? Expect::KeyOrClose : Expect::ValueOrClose;
}

void InboxScanner::close(unsigned char c, std::size_t i) {
  // A '}' closing an array, or a ']' closing an object, breaks the answer wherever the kind is
  // known.
  if (depth_ <= kCheckedDepth && object_at_[depth_ - 1] != (c == '}')) {
    expect_ = Expect::Broken;
    return;
  }
  // Closing at depth 2 while items are open can only be the items array itself, since an item's
  // own brackets close at depth 3.
  if (items_open_ && depth_ == kItemsDepth) items_open_ = false;
  --depth_;
  value_ended(i + 1);
}

// A value ended just before `end` in the bytes being fed.
void InboxScanner::value_ended(std::size_t end) {
  if (depth_ == 0) {
    expect_ = Expect::End;
    return;
  }
  expect_ = Expect::Comma;
  if (in_item_ && depth_ == kItemsDepth) {
    keep(feeding_.substr(item_start_, end - item_start_));
    deliver();
  }
}

// A string met where KeyOrValue was expected may still prove to be a key if a ':' follows.
// Captured keys start with their opening quote so key_name can read them as a JSON string.
void InboxScanner::begin_string(bool key) {
  token_ = Token::String;
  string_key_ = key;
  string_may_be_key_ = expect_ == Expect::KeyOrValue;
  escape_ = 0;
  high_surrogate_ = false;
  utf8_left_ = 0;
  capture_ = Capture::None;
  if (key && depth_ == 1 && !in_item_) {
    capture_ = Capture::EnvelopeKey;
    key_ = "\"";
  } else if (key && in_item_ && depth_ == kItemTop) {
    capture_ = Capture::ItemKey;
    append_bounded(member_key_, member_key_long_, '"', kMaxKeyText);
  }
}

// At depth 1 a value starts the items array only for the first "items" key and only when it is
// '['. Any "items" key marks items as seen, so a later "items" is ignored.
void InboxScanner::begin_value(unsigned char c, std::size_t i) {
  bool items_begin = false;
  if (items_open_ && depth_ == kItemsDepth) {
    in_item_ = true;
    item_start_ = i;
  } else if (depth_ == 1 && !in_item_) {
    items_begin = key_is_items_ && !items_seen_ && c == '[';
    items_seen_ = items_seen_ || key_is_items_;
    key_is_items_ = false;
  }
  strict_ = !in_item_;
  switch (c) {
    case '"':
      begin_string(false);
      break;
    case '{':
      open(true);
      break;
    case '[':
      open(false);
      items_open_ = items_open_ || items_begin;
      break;
    case 't':
      token_ = Token::Literal;
      literal_ = "rue";
      break;
    case 'f':
      token_ = Token::Literal;
      literal_ = "alse";
      break;
    case 'n':
      token_ = Token::Literal;
      literal_ = "ull";
      break;
    default:
      if (!number_.start(c, strict_)) {
        expect_ = Expect::Broken;
        break;
      }
      token_ = Token::Number;
      break;
  }
}

// A byte outside any string, literal or number.
void InboxScanner::structural(unsigned char c, std::size_t i) {
  if (is_space(c)) {
    if (expect_ <= Expect::Bom2)
      expect_ = expect_ == Expect::First ? Expect::Value : Expect::Broken;
    return;
  }
  blank_ = false;
  switch (expect_) {
    case Expect::First:
      // The JSON reader skips a byte-order mark at the very start, and only there.
      if (c == 0xEF) {
        expect_ = Expect::Bom1;
        break;
      }
      expect_ = Expect::Value;
      begin_value(c, i);
      break;
    case Expect::Bom1:
      expect_ = c == 0xBB ? Expect::Bom2 : Expect::Broken;
      break;
    case Expect::Bom2:
      expect_ = c == 0xBF ? Expect::Value : Expect::Broken;
      break;
    case Expect::ValueOrClose:
      if (c == ']') {
        close(c, i);
        break;
      }
      [[fallthrough]];
    case Expect::Value:
    case Expect::KeyOrValue:
      begin_value(c, i);
      break;
    case Expect::KeyOrClose:
      if (c == '}') {
        close(c, i);
        break;
      }
      [[fallthrough]];
    case Expect::Key:
      if (c == '"') {
        strict_ = !in_item_;
        begin_string(true);
      } else {
        expect_ = Expect::Broken;
      }
      break;
    // The item member's name is settled here, and capture of its value starts only for "id" or
    // "kind".
    case Expect::Colon:
      if (c != ':') {
        expect_ = Expect::Broken;
        break;
      }
      expect_ = Expect::Value;
      if (in_item_ && depth_ == kItemTop) {
        const std::string name = member_key_long_ ? std::string() : key_name(member_key_);
        member_ = name == "id" ? Member::Id : name == "kind" ? Member::Kind : Member::Other;
        capture_value_ = member_ != Member::Other;
      }
      break;
    case Expect::Comma:
    case Expect::ColonOrComma:
      // Below the checked depth a ':' after a string is what shows the string was a key.
      if (c == ':' && expect_ == Expect::ColonOrComma) {
        expect_ = Expect::Value;
        break;
      }
      if (c != ',' && c != '}' && c != ']') {
        expect_ = Expect::Broken;
        break;
      }
      if (in_item_ && depth_ == kItemTop) end_member();
      if (c != ',') {
        close(c, i);
      } else if (depth_ > kCheckedDepth) {
        expect_ = Expect::KeyOrValue;
      } else {
        expect_ = object_at_[depth_ - 1] ? Expect::Key : Expect::Value;
      }
      break;
    case Expect::End:
    case Expect::Stopped:
    case Expect::Broken:
      expect_ = Expect::Broken;
      break;
  }
}

// Checked only strictly: a high surrogate must be followed by a low one, and a lone low one breaks
// the answer.
void InboxScanner::end_escape() {
  escape_ = 0;
  if (!strict_) return;
  const bool high = base::json_lexical::is_high_surrogate(code_);
  const bool low = base::json_lexical::is_low_surrogate(code_);
  if (high_surrogate_ ? !low : low) expect_ = Expect::Broken;
  high_surrogate_ = high;
}

void InboxScanner::string_byte(unsigned char c, std::size_t i) {
  if (capture_ == Capture::EnvelopeKey) {
    if (key_.size() < kMaxKeyText) key_.push_back(static_cast<char>(c));
  } else if (capture_ == Capture::ItemKey) {
    append_bounded(member_key_, member_key_long_, static_cast<char>(c), kMaxKeyText);
  }
  if (escape_ > 1) {
    const int v = hex_digit(c);
    if (v < 0) {
      expect_ = Expect::Broken;
      return;
    }
    code_ = static_cast<std::uint16_t>(code_ << 4 | v);
    if (--escape_ == 1) end_escape();
    return;
  }
  if (escape_ == 1) {
    switch (c) {
      case 'u':
        escape_ = 5;
        code_ = 0;
        return;
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        escape_ = 0;
        // A plain escape cannot follow a high surrogate; high_surrogate_ is only ever set in
        // strict mode.
        if (high_surrogate_) expect_ = Expect::Broken;
        return;
      default:
        expect_ = Expect::Broken;
        return;
    }
  }
  if (strict_) {
    if (utf8_left_ > 0) {
      // The first continuation byte must fall in the range utf8_lead allows, and every later one
      // in 80–BF.
      if (c < utf8_low_ || c > utf8_high_) {
        expect_ = Expect::Broken;
        return;
      }
      --utf8_left_;
      utf8_low_ = 0x80;
      utf8_high_ = 0xBF;
      return;
    }
    // After a high surrogate, only a backslash opening the low half may come next.
    if (high_surrogate_ && c != '\\') {
      expect_ = Expect::Broken;
      return;
    }
    if (c >= 0x80) {
      const auto lead = base::json_lexical::utf8_lead(c);
      if (lead.length == 0) {
        expect_ = Expect::Broken;
        return;
      }
      utf8_left_ = lead.length - 1;
      utf8_low_ = lead.low;
      utf8_high_ = lead.high;
      return;
    }
  }
  if (c == '\\') {
    escape_ = 1;
  } else if (c == '"') {
    token_ = Token::None;
    if (capture_ == Capture::EnvelopeKey) {
      // A key that filled the capture is longer than "items" with its quotes can be, so it is
      // never taken for it.
      key_is_items_ = key_.size() < kMaxKeyText && key_name(key_) == "items";
    }
    capture_ = Capture::None;
    if (string_key_) {
      expect_ = Expect::Colon;
    } else if (string_may_be_key_) {
      expect_ = Expect::ColonOrComma;
    } else {
      value_ended(i + 1);
    }
  } else if (c < 0x20 && strict_) {
    expect_ = Expect::Broken;
  }
}

// Numbers past a double's range break only outside items; inside them they reach the item reader.
void InboxScanner::end_number(std::size_t end) {
  token_ = Token::None;
  if (!number_.complete() || (strict_ && number_.beyond_double())) {
    expect_ = Expect::Broken;
    return;
  }
  value_ended(end);
}

// A member of the item's own top level ended: the last "id" and "kind" are the item's.
void InboxScanner::end_member() {
  if (capture_value_) {
    auto& slot = member_ == Member::Id ? id_ : kind_;
    slot = member_value_long_ ? std::nullopt : std::optional<std::string>(member_value_);
  }
  capture_value_ = false;
  member_ = Member::Other;
  member_key_.clear();
  member_key_long_ = false;
  member_value_.clear();
  member_value_long_ = false;
}

// size_ keeps counting past the limit, so a too-large item still reports its true size while its
// text is freed.
void InboxScanner::keep(std::string_view bytes) {
  size_ += bytes.size();
  if (too_large_) return;
  if (size_ > item_limit_) {
    too_large_ = true;
    std::string().swap(text_);
    return;
  }
  text_.append(bytes);
}

// Resets the per-item state before the callback. A false return stops the scanner for good.
void InboxScanner::deliver() {
  InboxItemText item;
  item.text = std::move(text_);
  item.size = size_;
  item.too_large = too_large_;
  item.id = std::move(id_);
  item.kind = std::move(kind_);
  text_ = std::string();
  size_ = 0;
  too_large_ = false;
  id_.reset();
  kind_.reset();
  in_item_ = false;
  strict_ = true;
  if (!(*on_item_)(std::move(item))) expect_ = Expect::Stopped;
}

// A broken or stopped scanner stays so; later feeds return at once.
InboxScanner::Fed InboxScanner::feed(std::string_view bytes, const OnItem& on_item) {
  if (expect_ == Expect::Broken) return Fed::Broken;
  if (expect_ == Expect::Stopped) return Fed::Stopped;
  on_item_ = &on_item;
  feeding_ = bytes;
  item_start_ = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = data[i];
    if (capture_value_) {
      // The ',' or '}' that ends the member is not its value's.
      const bool ends = depth_ == kItemTop && (c == ',' || c == '}') &&
                        (token_ == Token::None || token_ == Token::Number);
      if (!ends) {
        // An id goes back as it came, whatever its length: the item's own limit bounds it.
        append_bounded(member_value_, member_value_long_, static_cast<char>(c),
                       member_ == Member::Id ? item_limit_ : kMaxMemberText);
      }
    }
    switch (token_) {
      case Token::String:
        if (escape_ == 0 && capture_ == Capture::None && !capture_value_ && !high_surrogate_ &&
            utf8_left_ == 0) {
          // The fast skip runs only when no capture, escape, surrogate or UTF-8 sequence is
          // pending. Reaching the end leaves the string open for the next feed.
          i = skip_plain(data, i, n, strict_ ? 1 : 2);
          if (i == n) break;
          c = data[i];
        }
        string_byte(c, i);
        break;
      case Token::Literal:
        if (c != static_cast<unsigned char>(*literal_)) {
          expect_ = Expect::Broken;
        } else if (*++literal_ == '\0') {
          token_ = Token::None;
          value_ended(i + 1);
        }
        break;
      case Token::Number:
        if (number_.feed(c)) break;
        // The byte that ended the number is then handled as structure.
        end_number(i);
        if (expect_ >= Expect::Stopped) break;
        structural(c, i);
        break;
      case Token::None:
        structural(c, i);
        break;
    }
    if (expect_ >= Expect::Stopped) {
      return expect_ == Expect::Broken ? Fed::Broken : Fed::Stopped;
    }
  }
  // The part of an item still open at the end of this feed is kept now, because the next feed's
  // offsets start again at 0.
  if (in_item_) keep(bytes.substr(item_start_));
  return Fed::More;
}

// A top-level number has no byte after it to end it, so it is ended here. An empty or all-space
// answer passes.
bool InboxScanner::finish() {
  // A number alone ends with the answer.
  if (token_ == Token::Number && depth_ == 0) end_number(0);
  if (blank_ && expect_ <= Expect::Value) return true;
  return expect_ == Expect::End && token_ == Token::None;
}

InboxPageReader::InboxPageReader(std::uint64_t budget) : budget_(budget), scanner_(budget) {}

// Each item costs kItemShare plus its kept text and its id and kind. The first item is always
// taken, even when it alone exceeds the budget.
bool InboxPageReader::take(InboxItemText&& item) {
  const std::uint64_t share = kItemShare + (item.too_large ? 0 : item.size) +
                              item.id.value_or("").size() + item.kind.value_or("").size();
  if (!items_.empty() && held_ + share > budget_) {
    cut_short_ = true;
    return false;
  }
  held_ += share;
  items_.push_back(std::move(item));
  return true;
}

bool InboxPageReader::feed(std::string_view bytes) {
  switch (scanner_.feed(bytes, [this](InboxItemText&& item) { return take(std::move(item)); })) {
    case InboxScanner::Fed::Broken:
      broken_ = true;
      return false;
    case InboxScanner::Fed::Stopped:
      return false;
    case InboxScanner::Fed::More:
      break;
  }
  // The item coming in can no longer fit beside those held.
  if (!items_.empty() && held_ + kItemShare + scanner_.pending() > budget_) {
    cut_short_ = true;
    return false;
  }
  return true;
}

// A page cut short counts as read, without checking the bytes after it.
bool InboxPageReader::finish() {
  if (broken_) return false;
  return cut_short_ || scanner_.finish();
}

std::string shown_id(std::string_view raw) {
  raw = trim_space(raw);
  if (raw.empty()) return "null";
  const std::string_view cut = base::text::cut_bytes(raw, kShownIdBytes);
  std::string out;
  for (std::size_t pos = 0; pos < cut.size();) {
    const char32_t c = base::text::decode_utf8(cut, pos);
    if (c < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    } else {
      base::text::append_utf8(out, c);
    }
  }
  if (cut.size() < raw.size()) out += "\u2026";
  return out;
}

// The view points into the item's id, so it lives only as long as the item. An absent, too long or
// blank id gives null.
std::string_view echoed_id(const InboxItemText& item) {
  const std::string_view raw = item.id ? trim_space(*item.id) : std::string_view();
  return raw.empty() ? "null" : raw;
}

// Lenient reading with its depth cap and memory limit; any repairs made are recorded through
// `repairs` when it is given.
base::Result<base::Json, base::JsonReadError> read_inbox_item(
    std::string_view text, std::uint64_t max_memory, std::vector<base::JsonRepair>* repairs) {
  base::JsonReadOptions options;
  options.max_depth = kItemDepth;
  options.max_memory = max_memory;
  options.lenient = true;
  options.repairs = repairs;
  return base::read_json(text, options);
}

}  // namespace zorvane::sync
