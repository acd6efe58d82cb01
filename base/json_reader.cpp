#include "base/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/json_builder.hpp"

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
};

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::string_view kReplacementUtf8 = "\xef\xbf\xbd";

int hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The length of the well-formed UTF-8 sequence of at least two bytes at `at`; 0 when there is
// none (the rules the parser applies).
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  const unsigned b0 = byte(at);
  const unsigned b1 = byte(at + 1);
  if (in(b0, 0xC2, 0xDF)) return in(b1, 0x80, 0xBF) ? 2 : 0;
  unsigned lo = 0x80, hi = 0xBF;
  std::size_t length = 0;
  if (in(b0, 0xE0, 0xEF)) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (!in(b1, lo, hi)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!in(byte(at + i), 0x80, 0xBF)) return 0;
  }
  return length;
}

// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// A JSON number whose magnitude is beyond a double's (not one too small to tell from zero).
bool beyond_double(std::string_view t) {
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc()) return std::isinf(v);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range either way: large when the leading digit's power of ten is positive.
  const std::size_t e = t.find_first_of("eE");
  const std::string_view mantissa = t.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view x = t.substr(e + 1);
    const bool negative = !x.empty() && x.front() == '-';
    if (!x.empty() && (x.front() == '-' || x.front() == '+')) x.remove_prefix(1);
    for (char c : x) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t lead = mantissa.find_first_of("123456789");
  if (lead == std::string_view::npos) return false;
  const auto power =
      static_cast<std::int64_t>(point) - static_cast<std::int64_t>(lead) - (lead < point ? 1 : 0);
  return power + exponent > 0;
}

bool number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// What a lenient read takes differently from the text, found without judging its structure
// (a text whose structure is broken is refused by the parser all the same).
Repairs find_repairs(std::string_view text) {
  Repairs r;
  std::uint64_t numbers = 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      ++i;
      while (i < n && text[i] != '"') {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\\') {
          if (i + 1 < n && text[i + 1] == 'u') {
            const int v = hex4(text, i + 2);
            const bool high = v >= 0xD800 && v <= 0xDBFF;
            const bool low = v >= 0xDC00 && v <= 0xDFFF;
            if (high && i + 12 <= n && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                hex4(text, i + 8) >= 0xDC00 && hex4(text, i + 8) <= 0xDFFF) {
              i += 12;
              continue;
            }
            if (high || low) r.edits.push_back({i, 6, kReplacementEscape});
            i += v >= 0 ? 6 : 2;
          } else {
            i += 2;
          }
        } else if (b < 0x80) {
          ++i;
        } else if (const std::size_t length = utf8_sequence(text, i); length > 0) {
          i += length;
        } else {
          r.edits.push_back({i, 1, kReplacementUtf8});
          ++i;
        }
      }
      ++i;
    } else if ((c >= '0' && c <= '9') || c == '-') {
      std::size_t end = i;
      while (end < n && number_byte(text[end])) ++end;
      const std::string_view token = text.substr(i, end - i);
      if (json_number(token) && beyond_double(token)) {
        r.edits.push_back({i, token.size(), "0"});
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
    frames_.push_back(Frame{in_object && object ? b.pending_key() : std::string(), {}});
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
  };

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
