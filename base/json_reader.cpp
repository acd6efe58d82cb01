#include "base/json_reader.hpp"

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/json_builder.hpp"
#include "base/json_lexical.hpp"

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

std::uint64_t text_cost(std::size_t length) {
  return length > kShortString ? length + 1 + kAllocation : 0;
}

// ---- lenient reading ------------------------------------------------------------------

// Bytes of the text read as other bytes.
struct Repair {
  std::size_t at;
  std::size_t length;
  std::string_view with;
};

struct Repairs {
  std::vector<Repair> edits;  // in text order
  // Which numbers of the text (counted in order) are beyond a double's range, and their sign.
  std::vector<std::pair<std::uint64_t, bool>> infinite;
  // Which strings of the text (member names too, counted in order) needed an edit.
  std::vector<std::uint64_t> strings;
};

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::string_view kReplacementUtf8 = "\xef\xbf\xbd";

// A raw control character inside a string is read as the character it is: its escape.
constexpr std::array<std::array<char, 6>, 0x20> kControlEscapes = [] {
  std::array<std::array<char, 6>, 0x20> t{};
  constexpr char kHex[] = "0123456789abcdef";
  for (int c = 0; c < 0x20; ++c) t[c] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
  return t;
}();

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

// What a lenient read takes differently from the text, found without judging its structure
// (a text whose structure is broken is refused by the parser all the same).
Repairs find_repairs(std::string_view text) {
  Repairs r;
  std::uint64_t numbers = 0;
  std::uint64_t strings = 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t edits_before = r.edits.size();
      ++i;
      while (i < n && text[i] != '"') {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\\') {
          if (i + 1 < n && text[i + 1] == 'u') {
            const int v = hex4(text, i + 2);
            const bool high = json_lexical::is_high_surrogate(v);
            if (high && i + 12 <= n && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                json_lexical::is_low_surrogate(hex4(text, i + 8))) {
              i += 12;
              continue;
            }
            if (high || json_lexical::is_low_surrogate(v)) {
              r.edits.push_back({i, 6, kReplacementEscape});
            }
            i += v >= 0 ? 6 : 2;
          } else {
            i += 2;
          }
        } else if (b < 0x20) {
          r.edits.push_back({i, 1, std::string_view(kControlEscapes[b].data(), 6)});
          ++i;
        } else if (b < 0x80) {
          ++i;
        } else if (const std::size_t length = utf8_sequence(text, i); length > 0) {
          i += length;
        } else {
          r.edits.push_back({i, 1, kReplacementUtf8});
          ++i;
        }
      }
      if (r.edits.size() != edits_before) r.strings.push_back(strings);
      ++strings;
      ++i;
    } else if (json_lexical::is_digit(static_cast<unsigned char>(c)) || c == '-') {
      const auto [end, beyond] = number_at(text, i);
      if (beyond) {
        r.edits.push_back({i, end - i, "0"});
        r.infinite.emplace_back(numbers, c == '-');
      }
      ++numbers;
      i = end;
    } else {
      ++i;
    }
  }
  return r;
}

// Walks the text for the parser with the repairs made on the way, so the text is not copied.
class RepairingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  RepairingIterator(std::string_view text, std::size_t at, const std::vector<Repair>& edits)
      : base_(text.data()), at_(at), next_(edits.data()), last_(edits.data() + edits.size()) {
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
    if (!pending_.empty() || next_ == last_ || next_->at != at_) return;
    pending_ = next_->with;
    at_ += next_->length;
    ++next_;
  }

  const char* base_;
  std::size_t at_;
  const Repair* next_;
  const Repair* last_;
  std::string_view pending_;
};

// What bounded reading counts and refuses, and what it reads instead of a bad value.
class BoundedRules {
 public:
  using Builder = JsonBuilder<Json, BoundedRules>;

  BoundedRules(const JsonReadOptions& options, const Repairs* repairs)
      : options_(options), repairs_(repairs) {}

  bool value(Builder& b, const Json& v) {
    const std::uint64_t cost =
        v.is_string() ? kString + text_cost(v.get_ref<const std::string&>().size()) : 0;
    if (v.is_string() && next_string_repaired()) {
      report(b.innermost() == nullptr ? std::string() : path() + '/' + step(b), false);
    }
    return charge(cost + slot_cost(b));
  }
  void stored(Builder&) {}

  // A number the lenient read stood in for is an infinity of its sign.
  Json number(Json&& v) {
    const std::uint64_t at = numbers_++;
    if (repairs_ != nullptr && infinite_ < repairs_->infinite.size() &&
        repairs_->infinite[infinite_].first == at) {
      const bool negative = repairs_->infinite[infinite_++].second;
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
    if (next_string_repaired()) report(path() + '/' + pointer_token(k), true);
    return true;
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

  // Strings come in text order, member names too, as find_repairs counted them.
  bool next_string_repaired() {
    const std::uint64_t at = strings_++;
    if (repairs_ == nullptr || repaired_ == repairs_->strings.size() ||
        repairs_->strings[repaired_] != at) {
      return false;
    }
    ++repaired_;
    return options_.repairs != nullptr;
  }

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

  void report(std::string pointer, bool name) {
    options_.repairs->push_back(JsonRepair{std::move(pointer), name});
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
  const Repairs* repairs_;
  std::uint64_t numbers_ = 0;
  std::size_t infinite_ = 0;
  std::uint64_t strings_ = 0;
  std::size_t repaired_ = 0;
  std::vector<Frame> frames_;
  std::uint64_t used_ = 0;
  JsonReadError error_;
};

}  // namespace

Result<Json, JsonReadError> read_json(std::string_view text, const JsonReadOptions& options) {
  Repairs repairs;
  if (options.lenient) repairs = find_repairs(text);
  BoundedRules rules(options, &repairs);
  JsonBuilder<Json, BoundedRules> builder(rules);
  bool ok = false;
  try {
    if (repairs.edits.empty()) {
      ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder);
    } else {
      static const std::vector<Repair> kNone;
      ok = Json::sax_parse(RepairingIterator(text, 0, repairs.edits),
                           RepairingIterator(text, text.size(), kNone), &builder);
    }
  } catch (const nlohmann::json::exception& ex) {
    return err(JsonReadError{JsonReadFailure::NotJson, ex.what()});
  }
  if (!ok) return err(rules.take_error());
  return builder.take_value();
}

}  // namespace zorvane::base
