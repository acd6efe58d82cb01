#include "native/sync/inbox_reader.hpp"

#include "base/json_reader.hpp"

namespace zorvane::sync {

namespace {

// A member name longer than this is none of those the scanner looks for, even escaped.
constexpr std::size_t kMaxKeyText = 64;
// Deeper than any item an honest server sends.
constexpr std::size_t kItemDepth = 32;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes of a number, true, false or null; their spelling is the item reader's to judge.
bool is_scalar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '+' || c == '.';
}

void append_bounded(std::string& to, bool& too_long, char c, std::size_t limit) {
  if (too_long) return;
  if (to.size() == limit) {
    too_long = true;
    to.clear();
    return;
  }
  to.push_back(c);
}

// The name a raw JSON string (quotes included, white space around) stands for; empty when it
// is not one.
std::string key_name(std::string_view raw) {
  while (!raw.empty() && is_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_space(raw.back())) raw.remove_suffix(1);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return {};
  if (raw.find('\\') == std::string_view::npos) return std::string(raw.substr(1, raw.size() - 2));
  auto decoded = base::read_json(raw);
  return decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
}

}  // namespace

InboxScanner::InboxScanner(std::uint64_t item_limit) : item_limit_(item_limit) {}

bool InboxScanner::begin_value(char c) {
  depth_ = 0;
  in_string_ = false;
  escaped_ = false;
  scalar_ = false;
  if (c == '"') {
    in_string_ = true;
  } else if (c == '{' || c == '[') {
    object_at_[0] = c == '{';
    depth_ = 1;
  } else if (is_scalar(c)) {
    scalar_ = true;
  } else {
    return false;
  }
  return true;
}

InboxScanner::Step InboxScanner::value_byte(char c) {
  if (in_string_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      if (depth_ == 0) return Step::Ended;
    }
    return Step::Inside;
  }
  if (scalar_) {
    if (is_scalar(c)) return Step::Inside;
    scalar_ = false;
    return Step::EndedBefore;
  }
  switch (c) {
    case '"':
      in_string_ = true;
      break;
    case '{':
    case '[':
      if (depth_ < kCheckedDepth) object_at_[depth_] = c == '{';
      ++depth_;
      break;
    case '}':
    case ']':
      if (depth_ <= kCheckedDepth && object_at_[depth_ - 1] != (c == '}')) return Step::Bad;
      if (--depth_ == 0) return Step::Ended;
      break;
    default:
      break;
  }
  return Step::Inside;
}

// Bytes of the item's own top level: a member's name, or the value of its "id" or "kind".
void InboxScanner::capture(char c) {
  if (in_member_value_) {
    if (member_ != Member::Other)
      append_bounded(member_value_, member_value_long_, c, kMaxMemberText);
  } else if (depth_ == 1) {
    append_bounded(member_key_, member_key_long_, c, kMaxKeyText);
  }
}

void InboxScanner::end_member() {
  if (in_member_value_ && member_ != Member::Other) {
    auto& slot = member_ == Member::Id ? id_ : kind_;
    slot = member_value_long_ ? std::nullopt : std::optional<std::string>(member_value_);
  }
  in_member_value_ = false;
  member_ = Member::Other;
  member_key_.clear();
  member_key_long_ = false;
  member_value_.clear();
  member_value_long_ = false;
}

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

bool InboxScanner::deliver(const OnItem& on_item) {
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
  return on_item(std::move(item));
}

InboxScanner::Fed InboxScanner::feed(std::string_view bytes, const OnItem& on_item) {
  std::size_t start = 0;  // where the current item's bytes in `bytes` begin
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::Start:
        if (is_space(c)) break;
        if (c == '{') {
          state_ = State::MemberOrEnd;
        } else if (begin_value(c)) {
          state_ = State::Skip;
          after_skip_ = State::Done;
        } else {
          state_ = State::Broken;
        }
        break;
      case State::MemberOrEnd:
      case State::Member:
        if (is_space(c)) break;
        if (c == '"') {
          state_ = State::Key;
          key_ = "\"";
          key_escaped_ = false;
        } else if (c == '}' && state_ == State::MemberOrEnd) {
          state_ = State::Done;
        } else {
          state_ = State::Broken;
        }
        break;
      case State::Key:
        if (key_.size() < kMaxKeyText) key_.push_back(c);
        if (key_escaped_) {
          key_escaped_ = false;
        } else if (c == '\\') {
          key_escaped_ = true;
        } else if (c == '"') {
          key_is_items_ = key_.size() < kMaxKeyText && key_name(key_) == "items";
          state_ = State::Colon;
        }
        break;
      case State::Colon:
        if (is_space(c)) break;
        state_ = c == ':' ? State::Value : State::Broken;
        break;
      case State::Value:
        if (is_space(c)) break;
        if (key_is_items_ && !items_seen_ && c == '[') {
          items_seen_ = true;
          state_ = State::ItemOrEnd;
          break;
        }
        items_seen_ = items_seen_ || key_is_items_;
        state_ = begin_value(c) ? State::Skip : State::Broken;
        after_skip_ = State::AfterMember;
        break;
      case State::Skip:
        if (in_string_ && !escaped_) {
          // Past the ordinary bytes of a string at once.
          while (i < n && bytes[i] != '"' && bytes[i] != '\\') ++i;
          if (i == n) break;
        }
        switch (value_byte(bytes[i])) {
          case Step::Inside:
            break;
          case Step::Ended:
            state_ = after_skip_;
            break;
          case Step::EndedBefore:
            state_ = after_skip_;
            --i;  // the byte belongs to what follows
            break;
          case Step::Bad:
            state_ = State::Broken;
            break;
        }
        break;
      case State::AfterMember:
        if (is_space(c)) break;
        if (c == ',') {
          state_ = State::Member;
        } else {
          state_ = c == '}' ? State::Done : State::Broken;
        }
        break;
      case State::ItemOrEnd:
      case State::Item:
        if (is_space(c)) break;
        if (c == ']' && state_ == State::ItemOrEnd) {
          state_ = State::AfterMember;
        } else if (begin_value(c)) {
          state_ = State::InItem;
          start = i;
          item_object_ = c == '{';
          end_member();
        } else {
          state_ = State::Broken;
        }
        break;
      case State::InItem: {
        const bool capturing =
            item_object_ && (in_member_value_ ? member_ != Member::Other : depth_ == 1);
        if (in_string_ && !escaped_ && !capturing) {
          while (i < n && bytes[i] != '"' && bytes[i] != '\\') ++i;
          if (i == n) break;
        }
        const char b = bytes[i];
        if (item_object_ && depth_ >= 1) {
          if (depth_ == 1 && !in_string_ && b == ':' && !in_member_value_) {
            in_member_value_ = true;
            const std::string name = member_key_long_ ? std::string() : key_name(member_key_);
            member_ = name == "id" ? Member::Id : name == "kind" ? Member::Kind : Member::Other;
          } else if (depth_ == 1 && !in_string_ && (b == ',' || b == '}')) {
            end_member();
          } else {
            capture(b);
          }
        }
        const Step step = value_byte(b);
        if (step == Step::Bad) {
          state_ = State::Broken;
          break;
        }
        if (step == Step::Inside) break;
        const std::size_t end = step == Step::Ended ? i + 1 : i;
        keep(bytes.substr(start, end - start));
        state_ = State::AfterItem;
        if (step == Step::EndedBefore) --i;
        if (!deliver(on_item)) return Fed::Stopped;
        break;
      }
      case State::AfterItem:
        if (is_space(c)) break;
        if (c == ',') {
          state_ = State::Item;
        } else {
          state_ = c == ']' ? State::AfterMember : State::Broken;
        }
        break;
      case State::Done:
        if (!is_space(c)) state_ = State::Broken;
        break;
      case State::Broken:
        break;
    }
    if (state_ == State::Broken) return Fed::Broken;
  }
  if (state_ == State::InItem) keep(bytes.substr(start));
  return Fed::More;
}

bool InboxScanner::finish() {
  // A number, true, false or null alone ends with the answer.
  if (state_ == State::Skip && after_skip_ == State::Done && scalar_) state_ = State::Done;
  return state_ == State::Done;
}

InboxPageReader::InboxPageReader(std::uint64_t budget) : budget_(budget), scanner_(budget) {}

bool InboxPageReader::take(InboxItemText&& item) {
  const std::uint64_t share = kItemShare + (item.too_large ? 0 : item.size);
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

bool InboxPageReader::finish() {
  if (broken_) return false;
  return cut_short_ || scanner_.finish();
}

base::Result<base::Json, base::JsonReadError> read_inbox_item(std::string_view text,
                                                              std::uint64_t max_memory) {
  base::JsonReadOptions options;
  options.max_depth = kItemDepth;
  options.max_memory = max_memory;
  options.lenient = true;
  return base::read_json(text, options);
}

}  // namespace zorvane::sync
