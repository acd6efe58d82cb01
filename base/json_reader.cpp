#include "base/json_reader.hpp"

#include <utility>

#include <fmt/format.h>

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

// Builds the value from the parser's events without ever walking what it built, which
// is what keeps the reading linear (nlohmann's callback parser scans the parent array
// again after every object it closes).
class BoundedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit BoundedBuilder(const JsonReadOptions& options) : options_(options) {}

  bool null() { return put(Json(nullptr), 0); }
  bool boolean(bool v) { return put(Json(v), 0); }
  bool number_integer(number_integer_t v) { return put(Json(v), 0); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v), 0); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v), 0); }
  bool string(string_t& v) {
    const std::uint64_t cost = kString + text_cost(v.size());
    return put(Json(std::move(v)), cost);
  }
  bool binary(binary_t&) { return fail(JsonReadFailure::NotJson, "binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& frame = frames_.back();
    if (frame.value->contains(k) && options_.on_repeated_keys) frame.repeated.push_back(k);
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    if (auto p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
    error_ = {JsonReadFailure::NotJson, fmt::format("{} (byte {})", what, position)};
    return false;
  }

  Json take_value() { return std::move(root_); }
  JsonReadError take_error() { return std::move(error_); }

 private:
  struct Frame {
    Json* value;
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

  // Stores `v` where the parser is now and gives its address in the tree.
  Json* store(Json&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *frames_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  std::uint64_t slot_cost() const {
    if (frames_.empty()) return sizeof(Json);
    if (frames_.back().value->is_array()) return kArraySlot;
    return kMemberSlot + text_cost(key_.size());
  }

  bool put(Json&& v, std::uint64_t cost) {
    if (!charge(cost + slot_cost())) return false;
    store(std::move(v));
    return true;
  }

  bool open(Json&& v) {
    if (options_.max_depth != 0 && frames_.size() >= options_.max_depth) {
      return fail(JsonReadFailure::TooDeep,
                  fmt::format("nested more than {} levels deep", options_.max_depth));
    }
    if (!charge(kContainer + slot_cost())) return false;
    const bool in_object = !frames_.empty() && frames_.back().value->is_object();
    std::string member = in_object && v.is_object() ? key_ : std::string();
    frames_.push_back(Frame{store(std::move(v)), std::move(member), {}});
    return true;
  }

  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.repeated.empty() || !options_.on_repeated_keys) return true;
    const bool nested = !frames_.empty();
    const bool keep = options_.on_repeated_keys(frame.member, *frame.value, frame.repeated, nested);
    if (keep || !nested) return true;
    Json& parent = *frames_.back().value;
    if (parent.is_array()) {
      parent.erase(parent.size() - 1);
    } else {
      parent.erase(frame.member);
    }
    return true;
  }

  bool fail(JsonReadFailure why, std::string message) {
    error_ = {why, std::move(message)};
    return false;
  }

  const JsonReadOptions& options_;
  Json root_;
  std::vector<Frame> frames_;
  string_t key_;
  std::uint64_t used_ = 0;
  JsonReadError error_;
};

}  // namespace

Result<Json, JsonReadError> read_json(std::string_view text, const JsonReadOptions& options) {
  BoundedBuilder builder(options);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder);
  } catch (const nlohmann::json::exception& ex) {
    return err(JsonReadError{JsonReadFailure::NotJson, ex.what()});
  }
  if (!ok) return err(builder.take_error());
  return builder.take_value();
}

}  // namespace zorvane::base
