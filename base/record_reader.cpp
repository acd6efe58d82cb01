/*
 * Reads the fields of one JSON record by their position in a declared list and turns each fault
 * into a complaint worded for callers. The constructor checks the shape once: an object, or in
 * ObjectOrArray form an array with one element per field; any other value sets shape_ok_ false and
 * no field is read. Accessors fetch values through field_value, which complains of a missing
 * required field and gives optional ones a shared null, or through present, which gives nullptr
 * for an absent field so `out` stays as it was. Type and range faults go through wrong_type or
 * not_fitting into fail, which keeps the one complaint that finish returns in place of the record.
 */
#include "base/record_reader.hpp"

#include <fmt/format.h>

namespace zorvane::base {
namespace {

// Static, so the pointer that field_value returns for a missing optional field stays valid after
// the call; readers then treat absence exactly like an explicit null.
const Json& null_value() {
  static const Json null;
  return null;
}

}  // namespace

Result<std::string, std::string> read_string(const Json& v) {
  if (!v.is_string()) {
    return err(fmt::format("invalid type: {}, expected a string", json_type_name(v)));
  }
  return v.get<std::string>();
}

Result<bool, std::string> read_bool(const Json& v) {
  if (!v.is_boolean()) {
    return err(fmt::format("invalid type: {}, expected a boolean", json_type_name(v)));
  }
  return v.get<bool>();
}

Result<std::uint32_t, std::string> read_u32(const Json& v) {
  // Only an unsigned JSON integer can pass; a negative integer or one above UINT32_MAX, such as
  // 4294967296, falls to the value complaint below, and a float or non-number falls to the type
  // complaint.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) {
    return err(fmt::format("invalid value: integer `{}`, expected u32", v.dump()));
  }
  return err(fmt::format("invalid type: {}, expected u32", json_type_name(v)));
}

RecordReader::RecordReader(const Json& value, std::string_view record,
                           std::initializer_list<std::string_view> fields, Form form, Naming naming)
    : RecordReader(value, record, std::vector<std::string_view>(fields), form, naming) {}

RecordReader::RecordReader(const Json& value, std::string_view record,
                           std::vector<std::string_view> fields, Form form, Naming naming)
    : record_(record), fields_(std::move(fields)), value_(&value), form_(form), naming_(naming) {
  if (value.is_object()) return;
  shape_ok_ = false;
  // An array counts only in ObjectOrArray form and only with one element per declared field:
  // ["a",3] for three fields complains of length 2, and that error stops every later read, so
  // present and field_value never index past the end.
  if (value.is_array() && form == Form::ObjectOrArray) {
    shape_ok_ = true;
    if (value.size() != fields_.size()) {
      fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                       record_, fields_.size()));
    }
    return;
  }
  // Keyed forms name the value by its JSON type even under Value naming; the other forms use
  // name_of.
  fail(fmt::format("invalid type: {}, expected struct {}",
                   keyed() ? json_type_name(value) : name_of(value), record_));
}

void RecordReader::fail(std::string why) {
  if (!error_) error_ = std::move(why);
}

// In Keyed form a later complaint replaces the kept one only when its key sorts before the kept
// key: faults under theme, languages and dark leave the one for dark. An equal key keeps the
// earlier complaint.
void RecordReader::fail(std::string why, std::size_t field) {
  if (form_ != Form::Keyed) return fail(std::move(why));
  if (!error_ || fields_[field] < error_key_) {
    error_ = std::move(why);
    error_key_ = fields_[field];
  }
}

void RecordReader::wrong_type(const Json& found, std::size_t field, std::string_view expected) {
  if (keyed()) {
    fail(fmt::format("invalid type: {} for `{}`, expected {} in struct {}", json_type_name(found),
                     fields_[field], expected, record_),
         field);
  } else {
    fail(fmt::format("invalid type: {}, expected {}", name_of(found), expected));
  }
}

// Under Value naming, scalars show their value, strings are shown as escaped JSON with invalid
// UTF-8 replaced, arrays become sequence, and every other type, objects included, becomes map.
std::string RecordReader::name_of(const Json& found) const {
  if (naming_ == Naming::Type) return json_type_name(found);
  switch (found.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", found.get<bool>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", found.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", found.get<std::int64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", found.get<double>());
    case Json::value_t::string:
      return "string " + found.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// Only the sorted-key form reads on after a complaint, to find the one whose key sorts first.
bool RecordReader::stopped() const { return !shape_ok_ || (error_ && form_ != Form::Keyed); }

// Unlike field_value, an absent key gives nullptr without a complaint, and an explicit null comes
// back as a value, so callers can tell the two apart or leave their output untouched.
const Json* RecordReader::present(std::size_t field) {
  if (stopped()) return nullptr;
  if (value_->is_array()) return &(*value_)[field];
  const auto it = value_->find(fields_[field]);
  return it == value_->end() ? nullptr : &*it;
}

// A missing required field complains and gives nullptr; a missing optional one gives the shared
// null. Array positions need no lookup because the constructor already matched the length.
const Json* RecordReader::field_value(std::size_t field, bool required) {
  if (stopped()) return nullptr;
  if (value_->is_array()) return &(*value_)[field];
  const auto it = value_->find(fields_[field]);
  if (it == value_->end()) {
    if (required) {
      fail(keyed() ? fmt::format("missing field `{}` in struct {}", fields_[field], record_)
                   : fmt::format("missing field `{}`", fields_[field]),
           field);
    }
    return required ? nullptr : &null_value();
  }
  return &*it;
}

std::string RecordReader::string(std::size_t field) {
  const Json* v = field_value(field, true);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  wrong_type(*v, field, "a string");
  return {};
}

std::optional<std::string> RecordReader::optional_string(std::size_t field) {
  const Json* v = field_value(field, false);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  wrong_type(*v, field, keyed() ? "a string or null" : "a string");
  return std::nullopt;
}

std::optional<std::optional<std::string>> RecordReader::optional_nullable_string(
    std::size_t field) {
  const Json* v = present(field);
  if (!v) return std::nullopt;
  if (v->is_null()) return std::optional<std::optional<std::string>>(std::in_place);
  if (v->is_string()) {
    return std::optional<std::optional<std::string>>(std::in_place, v->get<std::string>());
  }
  wrong_type(*v, field, keyed() ? "a string or null" : "a string");
  return std::nullopt;
}

std::optional<bool> RecordReader::optional_bool(std::size_t field) {
  const Json* v = field_value(field, false);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  wrong_type(*v, field, keyed() ? "a boolean or null" : "a boolean");
  return std::nullopt;
}

double RecordReader::f64(std::size_t field) {
  const Json* v = field_value(field, true);
  if (!v) return 0;
  if (v->is_number()) return v->get<double>();
  wrong_type(*v, field, "f64");
  return 0;
}

std::int32_t RecordReader::i32(std::size_t field) {
  const Json* v = field_value(field, true);
  if (!v) return 0;
  // Unsigned values pass up to INT32_MAX and signed ones within INT32_MIN..INT32_MAX, so
  // 2147483648 and -2147483649 both fail; a float never passes.
  if (v->is_number_unsigned() ? v->get<std::uint64_t>() <= std::uint64_t{INT32_MAX}
                              : v->is_number_integer() && v->get<std::int64_t>() >= INT32_MIN &&
                                    v->get<std::int64_t>() <= INT32_MAX) {
    return static_cast<std::int32_t>(v->get<std::int64_t>());
  }
  // Keyed forms report any misfit through not_fitting; otherwise an out-of-range integer is an
  // invalid value and anything else is an invalid type.
  if (keyed()) {
    not_fitting(*v, field, "i32");
  } else if (v->is_number_integer()) {
    fail(fmt::format("invalid value: integer `{}`, expected i32", v->dump()));
  } else {
    wrong_type(*v, field, "i32");
  }
  return 0;
}

std::uint32_t RecordReader::u32(std::size_t field) {
  const Json* v = field_value(field, true);
  std::uint32_t out = 0;
  // A missing or failing field leaves out at 0.
  if (v) read_u32_value(*v, field, out);
  return out;
}

std::optional<std::uint32_t> RecordReader::optional_u32(std::size_t field) {
  const Json* v = field_value(field, false);
  if (!v || v->is_null()) return std::nullopt;
  std::uint32_t out = 0;
  if (!read_u32_value(*v, field, out)) return std::nullopt;
  return out;
}

void RecordReader::read(std::size_t field, std::string& out) {
  const Json* v = present(field);
  if (!v) return;
  if (v->is_string()) {
    out = v->get<std::string>();
  } else {
    wrong_type(*v, field, "a string");
  }
}

void RecordReader::read(std::size_t field, bool& out) {
  const Json* v = present(field);
  if (!v) return;
  if (v->is_boolean()) {
    out = v->get<bool>();
  } else {
    wrong_type(*v, field, "a boolean");
  }
}

void RecordReader::read(std::size_t field, std::uint32_t& out) {
  const Json* v = present(field);
  if (v) read_u32_value(*v, field, out);
}

bool RecordReader::read_u32_value(const Json& v, std::size_t field, std::uint32_t& out) {
  auto r = read_u32(v);
  if (r) {
    out = *r;
    return true;
  }
  if (keyed()) {
    // Only plain non-negative integers: no sign, fraction or exponent.
    not_fitting(v, field, "u32");
  } else if (v.is_number_integer()) {
    // For an out-of-range integer read_u32 has already worded the complaint, so it is kept
    // unchanged.
    fail(std::move(r).error());
  } else {
    wrong_type(v, field, "u32");
  }
  return false;
}

void RecordReader::not_fitting(const Json& v, std::size_t field, std::string_view expected) {
  // Type naming names a non-number by its type; numbers, and every value under Value naming, are
  // shown as their JSON, so "2" gives invalid value: "2".
  if (naming_ == Naming::Type && !v.is_number()) return wrong_type(v, field, expected);
  fail(fmt::format("invalid value: {} for `{}`, expected {} in struct {}", v.dump(), fields_[field],
                   expected, record_),
       field);
}

void RecordReader::read(std::size_t field, std::optional<std::string>& out) {
  const Json* v = present(field);
  if (!v) return;
  // An explicit null clears a default such as "m", while an absent field leaves it.
  if (v->is_null()) {
    out.reset();
  } else if (v->is_string()) {
    out = v->get<std::string>();
  } else {
    wrong_type(*v, field, keyed() ? "a string or null" : "a string");
  }
}

void RecordReader::read(std::size_t field, std::vector<std::string>& out) {
  read_strings(present(field), field, out);
}

std::vector<std::string> RecordReader::strings(std::size_t field) {
  std::vector<std::string> out;
  read_strings(field_value(field, true), field, out);
  return out;
}

void RecordReader::read_strings(const Json* v, std::size_t field, std::vector<std::string>& out) {
  if (!v) return;
  if (!v->is_array()) return wrong_type(*v, field, "a sequence of strings");
  // Elements collect in a separate vector, so out is replaced only when every element is a string.
  // A bad element's complaint names the list's key with expected a string, and an empty array
  // clears out.
  std::vector<std::string> items;
  for (const Json& item : *v) {
    if (!item.is_string()) return wrong_type(item, field, "a string");
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
}

}  // namespace zorvane::base
