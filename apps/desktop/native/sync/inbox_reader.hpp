#pragma once
// Splits an inbox answer, {"items": [...], other members}, into the raw JSON text of each
// item as the body streams in, so that nothing but the items' texts is held. Every byte of
// the answer is checked against the JSON grammar as it passes, so a body that is not JSON
// (a portal's page, a cut or damaged answer) is refused wherever it breaks. Outside the
// items it is held to all the JSON reader takes; inside an item a byte that is no UTF-8, a
// lone surrogate escape, a raw control character in a string or a number past a double are
// left for the item's own reading.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_lexical.hpp"
#include "base/json_reader.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane::sync {

struct InboxItemText {
  std::string text;        // the item's raw JSON text; empty when it was past the limit
  std::uint64_t size = 0;  // its length in bytes
  bool too_large = false;  // longer than the scanner's item limit: its text was not kept
  // The raw text of the item's own top-level "id" and "kind" values (the last of each, as a
  // reader keeps it); nullopt when the item has none, or when the id was longer than the item
  // limit or the kind longer than kMaxMemberText.
  std::optional<std::string> id;
  std::optional<std::string> kind;
};

class InboxScanner {
 public:
  static constexpr std::size_t kMaxMemberText = 4096;
  enum class Fed : std::uint8_t {
    More,     // give it the next bytes
    Stopped,  // on_item asked to stop
    Broken,   // the answer is not a JSON value: nothing of it counts
  };
  // Takes each complete item in order; false stops the scan after it.
  using OnItem = std::function<bool(InboxItemText&&)>;

  // Items longer than `item_limit` bytes are measured but not kept.
  explicit InboxScanner(std::uint64_t item_limit);

  // The next bytes of the answer, split anywhere.
  Fed feed(std::string_view bytes, const OnItem& on_item);
  // After the last byte: true when the answer was one whole JSON value, or nothing but white
  // space (an empty inbox, as a 204 says it). An answer that is not an object, or whose
  // "items" is missing or no array, is whole and has no items; only the first "items" member
  // of the object counts.
  bool finish();
  // The bytes of the item being read so far (0 between items).
  std::uint64_t pending() const { return in_item_ ? size_ : 0; }

 private:
  // What may come next at the current level.
  enum class Expect : std::uint8_t {
    First,  // the answer's first byte: a value, or a byte-order mark
    Bom1,
    Bom2,
    Value,
    ValueOrClose,
    KeyOrClose,
    Key,
    Colon,
    Comma,         // after a value: ',' or the closing bracket
    KeyOrValue,    // after ',' in a container whose kind is not kept
    ColonOrComma,  // after a string there: it may have been a member name
    End,           // after the answer's value: white space only
    Stopped,
    Broken,
  };
  enum class Token : std::uint8_t { None, String, Literal, Number };
  enum class Capture : std::uint8_t { None, EnvelopeKey, ItemKey };
  enum class Member : std::uint8_t { Other, Id, Kind };
  // Levels deeper than this are counted without keeping whether each is an object or an
  // array: past it a closing bracket of either kind is taken, and a member name is told from
  // a value only by the ':' after it. No item that deep can be read anyway.
  static constexpr std::size_t kCheckedDepth = 4096;

  void structural(unsigned char c, std::size_t i);
  void begin_value(unsigned char c, std::size_t i);
  void begin_string(bool key);
  void open(bool object);
  void close(unsigned char c, std::size_t i);
  void value_ended(std::size_t end);
  void string_byte(unsigned char c, std::size_t i);
  void end_escape();
  void end_number(std::size_t end);
  void end_member();
  void keep(std::string_view bytes);
  void deliver();

  std::uint64_t item_limit_;
  Expect expect_ = Expect::First;
  bool blank_ = true;  // nothing but white space so far
  Token token_ = Token::None;
  std::uint64_t depth_ = 0;
  std::bitset<kCheckedDepth> object_at_;  // whether each open level is an object
  // Outside the items every byte is held to what the JSON reader takes (UTF-8, surrogate
  // pairs, a double's range); inside an item only the grammar is checked, the rest is the
  // item's reading to judge.
  bool strict_ = true;

  // The string being read.
  bool string_key_ = false;         // a member name
  bool string_may_be_key_ = false;  // at a level whose kind is not kept
  std::uint8_t escape_ = 0;         // 1: after '\'; 2 to 5: hex digits of a \u escape to go, + 1
  std::uint16_t code_ = 0;          // the \u escape's value
  bool high_surrogate_ = false;     // strict: a \u escape of a high surrogate waits for its pair
  std::uint8_t utf8_left_ = 0;      // strict: continuation bytes still due
  unsigned char utf8_low_ = 0x80;   // strict: the range of the next continuation byte
  unsigned char utf8_high_ = 0xBF;
  Capture capture_ = Capture::None;

  const char* literal_ = "";  // the rest of true, false or null still due

  base::json_lexical::Number number_;  // measured outside the items only

  // The envelope.
  std::string key_;  // the envelope's member name being read (its raw text, bounded)
  bool key_is_items_ = false;
  bool items_seen_ = false;
  bool items_open_ = false;

  // The item being read.
  const OnItem* on_item_ = nullptr;
  std::string_view feeding_;
  std::size_t item_start_ = 0;  // where the item begins in `feeding_`
  bool in_item_ = false;
  std::string text_;
  std::uint64_t size_ = 0;
  bool too_large_ = false;
  bool capture_value_ = false;  // the bytes are the value of the item's "id" or "kind"
  std::string member_key_;
  bool member_key_long_ = false;
  Member member_ = Member::Other;
  std::string member_value_;
  bool member_value_long_ = false;
  std::optional<std::string> id_;
  std::optional<std::string> kind_;
};

// One read of the inbox, its items' texts held within a budget: the texts kept from one read
// add up to at most `budget` bytes (each item also counts a fixed share for its bookkeeping,
// so a page of countless tiny items is bounded too, and the texts of its id and kind), and an
// item longer than `budget` alone is measured but not kept.
class InboxPageReader {
 public:
  // What each held item counts beside its text.
  static constexpr std::uint64_t kItemShare = 256;

  explicit InboxPageReader(std::uint64_t budget);
  // The next bytes of the answer; false when the read ends here: the answer is broken, or
  // the next item would pass the budget (it waits for the next read).
  bool feed(std::string_view bytes);
  // Once the answer ended (or feed answered false): true when the items held are the page's
  // as far as they go; false when the answer is not one whole JSON value.
  bool finish();
  // The read stopped before the answer's end because the budget was reached.
  bool cut_short() const { return cut_short_; }
  std::vector<InboxItemText>& items() { return items_; }

 private:
  bool take(InboxItemText&& item);

  std::uint64_t budget_;
  std::uint64_t held_ = 0;
  bool cut_short_ = false;
  bool broken_ = false;
  std::vector<InboxItemText> items_;
  InboxScanner scanner_;
};

// An id as a log line shows it, from its raw text (as the scanner kept it): its first
// kShownIdBytes bytes as the server wrote them, a control character escaped and a byte that is
// no UTF-8 as U+FFFD, then "…" when it went on. Only those bytes are read: an id may be as long
// as an item.
inline constexpr std::size_t kShownIdBytes = 200;
std::string shown_id(std::string_view raw);
// What an id is acknowledged as: the JSON text the server wrote, byte for byte, so that one it
// wrote as no reader here would read it alike (an escape, a lone surrogate, a byte that is no
// UTF-8) still names its item; null when the item has none, or one longer than any item taken.
std::string_view echoed_id(const InboxItemText& item);

// The value of one item's text, read alone: at most 32 levels deep and `max_memory` bytes of
// tree (0: no bound). A bad value costs only itself (the reader's lenient reading), so one
// change of a batch cannot lose the others; `repairs`, when given, gets where strings were
// repaired. An item whose structure is broken is an error saying why.
base::Result<base::Json, base::JsonReadError> read_inbox_item(
    std::string_view text, std::uint64_t max_memory,
    std::vector<base::JsonRepair>* repairs = nullptr);

}  // namespace zorvane::sync
