#include "base/json_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/json_builder.hpp"
#include "base/json_lexical.hpp"
#include "base/text.hpp"

namespace zorvane::base {
namespace {

// What a value costs in memory beyond its slot in the parent, roughly as libstdc++ and
// malloc lay it out; a slot itself is counted by the container that holds it.
constexpr std::uint64_t kAllocation = 16;                 // malloc's header and rounding
constexpr std::uint64_t kArraySlot = 2 * sizeof(Json);    // a vector may hold twice its size
constexpr std::uint64_t kMemberSlot = 48 + sizeof(Json);  // tree node and the key's string
constexpr std::uint64_t kContainer = 48 + kAllocation;
constexpr std::uint64_t kString = 32 + kAllocation;
constexpr std::size_t kShortString = 15;  // kept inside the string object
constexpr std::uint64_t kRepairSlot = 2 * sizeof(JsonRepair);

std::uint64_t text_cost(std::size_t length) {
  return length > kShortString ? length + 1 + kAllocation : 0;
}

// ---- lenient reading ------------------------------------------------------------------

// A stretch of the text the parser reads as other bytes: the contents of a string that needs
// repair (read here, the parser sees an empty string) or a number beyond a double's range
// (read as 0 and stored as an infinity).
struct Repair {
  std::size_t at = 0;
  std::size_t length = 0;
  bool string = false;
  std::uint64_t ordinal = 0;  // of its string (member names too) or number, in text order
  bool negative = false;
};

constexpr std::string_view kReplacementUtf8 = "\xef\xbf\xbd";

int hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = json_lexical::hex_digit(static_cast<unsigned char>(text[i]));
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The length of the well-formed UTF-8 sequence of at least two bytes at `at`; 0 when there is
// none.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const json_lexical::Utf8Lead lead = json_lexical::utf8_lead(static_cast<unsigned char>(text[at]));
  if (lead.length == 0 || text.size() - at < lead.length) return 0;
  for (std::size_t i = 1; i < lead.length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    const unsigned char low = i == 1 ? lead.low : 0x80;
    const unsigned char high = i == 1 ? lead.high : 0xBF;
    if (b < low || b > high) return 0;
  }
  return lead.length;
}

// The surrogate pair of escapes at `at` (its high half's value given), or -1.
int surrogate_pair(std::string_view text, std::size_t at, int high) {
  if (!json_lexical::is_high_surrogate(high) || at + 12 > text.size() || text[at + 6] != '\\' ||
      text[at + 7] != 'u') {
    return -1;
  }
  const int low = hex4(text, at + 8);
  if (!json_lexical::is_low_surrogate(low)) return -1;
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

bool number_byte(char c) {
  return json_lexical::is_digit(static_cast<unsigned char>(c)) || c == '-' || c == '+' ||
         c == '.' || c == 'e' || c == 'E';
}

// The end of the number token at `i` (its bytes as far as the grammar takes them), and whether
// the whole token is a JSON number beyond a double's range.
std::pair<std::size_t, bool> number_at(std::string_view text, std::size_t i) {
  json_lexical::Number number;
  number.start(static_cast<unsigned char>(text[i]), true);
  std::size_t end = i + 1;
  bool whole = true;
  while (end < text.size() && number_byte(text[end])) {
    whole = whole && number.feed(static_cast<unsigned char>(text[end]));
    ++end;
  }
  return {end, whole && number.complete() && number.beyond_double()};
}

struct StringScan {
  std::size_t end;     // its closing quote, or the text's end
  bool needs_repair;   // a byte that is no UTF-8, a lone surrogate escape or a control character
  bool escapes_valid;  // every escape is one the parser takes
};

StringScan scan_string(std::string_view text, std::size_t i) {
  StringScan scan{0, false, true};
  const std::size_t n = text.size();
  while (i < n && text[i] != '"') {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\') {
      if (i + 1 < n && text[i + 1] == 'u') {
        const int v = hex4(text, i + 2);
        if (surrogate_pair(text, i, v) >= 0) {
          i += 12;
          continue;
        }
        scan.needs_repair = scan.needs_repair || json_lexical::is_high_surrogate(v) ||
                            json_lexical::is_low_surrogate(v);
        scan.escapes_valid = scan.escapes_valid && v >= 0;
        i += v >= 0 ? 6 : 2;
      } else {
        scan.escapes_valid =
            scan.escapes_valid && i + 1 < n &&
            std::string_view("\"\\/bfnrt").find(text[i + 1]) != std::string_view::npos;
        i += 2;
      }
    } else if (b < 0x20) {
      scan.needs_repair = true;
      ++i;
    } else if (b < 0x80) {
      ++i;
    } else if (const std::size_t length = utf8_sequence(text, i); length > 0) {
      i += length;
    } else {
      scan.needs_repair = true;
      ++i;
    }
  }
  scan.end = std::min(i, n);
  return scan;
}

// What a lenient read takes differently from the text, found without judging its structure (a
// text whose structure is broken is refused by the parser all the same), one stretch at a time
// as the parser comes to it: nothing is kept for the stretches behind it, so a text of countless
// bad bytes costs no more than one of plain bytes. A string is repaired whole, read here into
// what the parser would have read with each bad part stood in for (a byte that is no UTF-8 and a
// lone surrogate escape as U+FFFD, a raw control character as itself); one the parser would
// refuse all the same (a bad escape, no closing quote) is left for it to refuse.
class RepairFinder {
 public:
  // A string read here longer than `max_memory` (0: no limit) is cut there: its reading fails.
  RepairFinder(std::string_view text, std::uint64_t max_memory)
      : text_(text), max_memory_(max_memory) {}

  // The next stretch to repair, in text order; nullopt past the last.
  std::optional<Repair> next() {
    const std::size_t n = text_.size();
    while (i_ < n) {
      const char c = text_[i_];
      if (c == '"') {
        const std::uint64_t ordinal = strings_++;
        const std::size_t open = i_;
        const StringScan scan = scan_string(text_, open + 1);
        i_ = scan.end + 1;
        if (scan.needs_repair && scan.escapes_valid && scan.end < n) {
          return Repair{open + 1, scan.end - open - 1, true, ordinal, false};
        }
      } else if (json_lexical::is_digit(static_cast<unsigned char>(c)) || c == '-') {
        const std::uint64_t ordinal = numbers_++;
        const auto [end, beyond] = number_at(text_, i_);
        const std::size_t at = std::exchange(i_, end);
        if (beyond) return Repair{at, end - at, false, ordinal, c == '-'};
      } else {
        ++i_;
      }
    }
    return std::nullopt;
  }

  // The parser reached `r`: the bytes it reads instead. Until the parser reached the next
  // stretch, the value of this one can be taken.
  std::string_view reached(const Repair& r) {
    if (!r.string) {
      infinite_ = r;
      return "0";
    }
    read_string(r);
    return {};
  }

  // Puts the text of string `ordinal` into `s` when it was repaired.
  bool take_string(std::uint64_t ordinal, std::string& s) {
    if (!string_ || string_->ordinal != ordinal) return false;
    string_.reset();
    s = std::move(read_);
    read_ = std::string();
    return true;
  }

  // Whether number `ordinal` is beyond a double's range, and its sign.
  bool infinite(std::uint64_t ordinal, bool& negative) const {
    if (!infinite_ || infinite_->ordinal != ordinal) return false;
    negative = infinite_->negative;
    return true;
  }

 private:
  void read_string(const Repair& r) {
    string_ = r;
    read_.clear();
    const std::size_t end = r.at + r.length;
    for (std::size_t i = r.at; i < end;) {
      if (max_memory_ != 0 && read_.size() > max_memory_) return;
      std::size_t plain = i;
      while (plain < end && static_cast<unsigned char>(text_[plain]) >= 0x20 &&
             static_cast<unsigned char>(text_[plain]) < 0x80 && text_[plain] != '\\') {
        ++plain;
      }
      if (plain > i) {
        read_.append(text_.substr(i, plain - i));
        i = plain;
        continue;
      }
      const auto b = static_cast<unsigned char>(text_[i]);
      if (b == '\\' && text_[i + 1] == 'u') {
        const int v = hex4(text_, i + 2);
        if (const int pair = surrogate_pair(text_, i, v); pair >= 0) {
          text::append_utf8(read_, static_cast<char32_t>(pair));
          i += 12;
        } else {
          text::append_utf8(read_, static_cast<char32_t>(v));  // a lone surrogate as U+FFFD
          i += 6;
        }
      } else if (b == '\\') {
        constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
        read_.push_back(kTo[kFrom.find(text_[i + 1])]);
        i += 2;
      } else if (b < 0x20) {
        read_.push_back(static_cast<char>(b));
        ++i;
      } else if (const std::size_t length = utf8_sequence(text_, i); length > 0) {
        read_.append(text_.substr(i, length));
        i += length;
      } else {
        read_.append(kReplacementUtf8);
        ++i;
      }
    }
  }

  std::string_view text_;
  std::uint64_t max_memory_;
  std::size_t i_ = 0;
  std::uint64_t strings_ = 0;
  std::uint64_t numbers_ = 0;
  std::optional<Repair> string_;    // the string last reached, until it is taken
  std::string read_;                // its text
  std::optional<Repair> infinite_;  // the number last reached
};

// Walks the text for the parser with the repairs made on the way, so the text is not copied.
class RepairingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The end of the text.
  explicit RepairingIterator(std::string_view text) : base_(text.data()), at_(text.size()) {}
  // The start, before the first stretch to repair.
  RepairingIterator(std::string_view text, RepairFinder& finder, const Repair& first)
      : base_(text.data()), finder_(&finder), next_(first) {
    settle();
  }
  reference operator*() const { return pending_.empty() ? base_[at_] : pending_.front(); }
  RepairingIterator& operator++() {
    if (pending_.empty()) {
      ++at_;
    } else {
      pending_.remove_prefix(1);
    }
    settle();
    return *this;
  }
  RepairingIterator operator++(int) {
    RepairingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const RepairingIterator& o) const {
    return at_ == o.at_ && pending_.size() == o.pending_.size();
  }

 private:
  void settle() {
    while (pending_.empty() && next_ && next_->at == at_) {
      pending_ = finder_->reached(*next_);
      at_ += next_->length;
      next_ = finder_->next();
    }
  }

  const char* base_;
  std::size_t at_ = 0;
  RepairFinder* finder_ = nullptr;
  std::optional<Repair> next_;
  std::string_view pending_;
};

// What bounded reading counts and refuses, and what it reads instead of a bad value.
class BoundedRules {
 public:
  using Builder = JsonBuilder<Json, BoundedRules>;

  BoundedRules(const JsonReadOptions& options, RepairFinder* finder)
      : options_(options), finder_(finder) {}

  // Strings come in text order, member names too, as the finder counts them.
  void text(std::string& s) {
    repaired_ = finder_ != nullptr && finder_->take_string(strings_++, s);
  }

  bool value(Builder& b, const Json& v) {
    const std::uint64_t cost =
        v.is_string() ? kString + text_cost(v.get_ref<const std::string&>().size()) : 0;
    if (v.is_string() && std::exchange(repaired_, false) &&
        !report(b.innermost() == nullptr ? std::string() : path() + '/' + step(b), false)) {
      return false;
    }
    return charge(cost + slot_cost(b));
  }
  void stored(Builder&) {}

  // A number the lenient read stood in for is an infinity of its sign.
  Json number(Json&& v) {
    bool negative = false;
    if (finder_ != nullptr && finder_->infinite(numbers_++, negative)) {
      const double inf = std::numeric_limits<double>::infinity();
      return Json(negative ? -inf : inf);
    }
    return std::move(v);
  }

  bool binary(Builder&, Json::binary_t&) {
    return fail(JsonReadFailure::NotJson, "binary values are not JSON");
  }

  bool open(Builder& b, bool object) {
    if (options_.max_depth != 0 && b.depth() >= options_.max_depth) {
      return fail(JsonReadFailure::TooDeep,
                  fmt::format("nested more than {} levels deep", options_.max_depth));
    }
    if (!charge(kContainer + slot_cost(b))) return false;
    const bool in_object = b.innermost() != nullptr && b.innermost()->is_object();
    std::string at;
    if (options_.repairs != nullptr && b.innermost() != nullptr) at = step(b);
    frames_.push_back(
        Frame{in_object && object ? b.pending_key() : std::string(), {}, std::move(at)});
    return true;
  }

  bool closed(Builder& b, Json& value) {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.repeated.empty() || !options_.on_repeated_keys) return true;
    const bool nested = b.depth() > 0;
    const bool keep = options_.on_repeated_keys(frame.member, value, frame.repeated, nested);
    if (keep || !nested) return true;
    Json& parent = *b.innermost();
    if (parent.is_array()) {
      parent.erase(parent.size() - 1);
    } else {
      parent.erase(frame.member);
    }
    return true;
  }

  bool key(Builder& b, const std::string& k) {
    if (options_.on_repeated_keys && b.innermost()->contains(k)) {
      frames_.back().repeated.push_back(k);
    }
    return !std::exchange(repaired_, false) || report(path() + '/' + pointer_token(k), true);
  }

  bool parse_error(std::size_t position, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    if (auto p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
    error_ = {JsonReadFailure::NotJson, fmt::format("{} (byte {})", what, position)};
    return false;
  }

  JsonReadError take_error() { return std::move(error_); }

 private:
  struct Frame {
    std::string member;  // the key this object is the value of; empty otherwise
    std::vector<std::string> repeated;
    std::string at;  // its token in its parent's JSON pointer, kept only for repairs
  };

  static std::string pointer_token(std::string_view key) {
    std::string token;
    for (char c : key) {
      if (c == '~') {
        token += "~0";
      } else if (c == '/') {
        token += "~1";
      } else {
        token += c;
      }
    }
    return token;
  }

  // The token of the slot the parser fills next in the innermost container.
  static std::string step(const Builder& b) {
    const Json& parent = *b.innermost();
    return parent.is_array() ? std::to_string(parent.size()) : pointer_token(b.pending_key());
  }

  // The JSON pointer of the innermost open container.
  std::string path() const {
    std::string out;
    for (std::size_t i = 1; i < frames_.size(); ++i) out += '/' + frames_[i].at;
    return out;
  }

  // What the caller is told counts against the same bound as the value.
  bool report(std::string pointer, bool name) {
    if (options_.repairs == nullptr) return true;
    const std::uint64_t cost = kRepairSlot + text_cost(pointer.size());
    options_.repairs->push_back(JsonRepair{std::move(pointer), name});
    return charge(cost);
  }

  bool charge(std::uint64_t cost) {
    used_ += cost;
    if (options_.max_memory != 0 && used_ > options_.max_memory) {
      return fail(JsonReadFailure::TooLarge,
                  fmt::format("the value would take more than {} bytes", options_.max_memory));
    }
    return true;
  }

  static std::uint64_t slot_cost(const Builder& b) {
    if (b.innermost() == nullptr) return sizeof(Json);
    if (b.innermost()->is_array()) return kArraySlot;
    return kMemberSlot + text_cost(b.pending_key().size());
  }

  bool fail(JsonReadFailure why, std::string message) {
    error_ = {why, std::move(message)};
    return false;
  }

  const JsonReadOptions& options_;
  RepairFinder* finder_;
  std::uint64_t numbers_ = 0;
  std::uint64_t strings_ = 0;
  bool repaired_ = false;  // the string just read was repaired
  std::vector<Frame> frames_;
  std::uint64_t used_ = 0;
  JsonReadError error_;
};

}  // namespace

Result<Json, JsonReadError> read_json(std::string_view text, const JsonReadOptions& options) {
  std::optional<RepairFinder> finder;
  std::optional<Repair> first;
  if (options.lenient) first = finder.emplace(text, options.max_memory).next();
  BoundedRules rules(options, finder ? &*finder : nullptr);
  JsonBuilder<Json, BoundedRules> builder(rules);
  bool ok = false;
  try {
    if (!first) {
      ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder);
    } else {
      ok = Json::sax_parse(RepairingIterator(text, *finder, *first), RepairingIterator(text),
                           &builder);
    }
  } catch (const nlohmann::json::exception& ex) {
    return err(JsonReadError{JsonReadFailure::NotJson, ex.what()});
  }
  if (!ok) return err(rules.take_error());
  return builder.take_value();
}

}  // namespace zorvane::base
