#pragma once
// Splits an inbox answer, {"items": [...], other members}, into the raw JSON text of each
// item as the body streams in, so that nothing but the items' texts is held. It checks the
// answer's structure only (strings and their escapes, brackets, separators) and reads no
// value: each item's text is read on its own afterwards, and any byte inside a string is
// left for that reading to judge.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane::sync {

struct InboxItemText {
  std::string text;        // the item's raw JSON text; empty when it was past the limit
  std::uint64_t size = 0;  // its length in bytes
  bool too_large = false;  // longer than the scanner's item limit: its text was not kept
  // The raw text of the item's own top-level "id" and "kind" values (the last of each, as a
  // reader keeps it); nullopt when the item has none, or when it was longer than
  // kMaxMemberText.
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
  // After the last byte: true when the answer was one whole JSON value. An answer that is not
  // an object, or whose "items" is missing or no array, is whole and has no items; only the
  // first "items" member of the object counts.
  bool finish();
  // The bytes of the item being read so far (0 between items).
  std::uint64_t pending() const { return state_ == State::InItem ? size_ : 0; }

 private:
  enum class State : std::uint8_t {
    Start,
    MemberOrEnd,
    Member,
    Key,
    Colon,
    Value,
    Skip,  // a value that is not the items
    AfterMember,
    ItemOrEnd,
    Item,
    InItem,
    AfterItem,
    Done,
    Broken,
  };
  enum class Step : std::uint8_t { Inside, Ended, EndedBefore, Bad };
  enum class Member : std::uint8_t { Other, Id, Kind };
  // Nesting deeper than this is counted without checking which bracket closes which: no item
  // that deep can be read anyway.
  static constexpr std::size_t kCheckedDepth = 256;

  bool begin_value(char c);
  Step value_byte(char c);
  void capture(char c);
  void end_member();
  void keep(std::string_view bytes);
  bool deliver(const OnItem& on_item);

  std::uint64_t item_limit_;
  State state_ = State::Start;
  State after_skip_ = State::Done;
  bool items_seen_ = false;

  // The envelope's member name being read (its raw text, bounded).
  std::string key_;
  bool key_escaped_ = false;
  bool key_is_items_ = false;

  // The value being scanned.
  std::uint64_t depth_ = 0;
  std::bitset<kCheckedDepth> object_at_;  // whether each open bracket is '{'
  bool in_string_ = false;
  bool escaped_ = false;
  bool scalar_ = false;

  // The item being read.
  std::string text_;
  std::uint64_t size_ = 0;
  bool too_large_ = false;
  bool item_object_ = false;
  bool in_member_value_ = false;  // at the item's top level: past a member's ':'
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
// so a page of countless tiny items is bounded too), and an item longer than `budget` alone
// is measured but not kept.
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

// The value of one item's text, read alone: at most 32 levels deep and `max_memory` bytes of
// tree (0: no bound). A bad value costs only itself (the reader's lenient reading), so one
// change of a batch cannot lose the others; an item whose structure is broken is an error
// saying why.
base::Result<base::Json, base::JsonReadError> read_inbox_item(std::string_view text,
                                                              std::uint64_t max_memory);

}  // namespace zorvane::sync
