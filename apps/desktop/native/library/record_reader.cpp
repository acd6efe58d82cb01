/*
 * Reads the fields of a JSON argument record by their position in the declared field list, keeping
 * only the first error. After a failure, every accessor returns a default value. The constructor
 * checks the shape once: an object, or with Form::ObjectOrArray an array whose length equals the
 * field count. Each accessor goes through field_value, which picks by index for arrays and by name
 * for objects, and finish turns any kept error into the result.
 */
#include "native/library/record_reader.hpp"

#include <fmt/format.h>

namespace zorvane::library {
namespace {

// A static, so the pointer field_value hands out stays valid after the call. A missing optional
// field then reads as JSON null.
const base::Json& null_value() {
  static const base::Json null;
  return null;
}

}  // namespace

RecordReader::RecordReader(const base::Json& value, std::string_view record,
                           std::initializer_list<std::string_view> fields, Form form)
    : record_(record), fields_(fields), value_(&value) {
  if (value.is_object()) return;
  if (value.is_array() && form == Form::ObjectOrArray) {
    // On a length mismatch, value_ still points at the array, but error_ is now set, so
    // field_value returns nullptr before any index can pass the array's end.
    if (value.size() != fields_.size()) {
      fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                       record_, fields_.size()));
    }
    return;
  }
  fail(fmt::format("invalid type: {}, expected struct {}", base::json_type_name(value), record_));
}

void RecordReader::fail(std::string why) {
  // Later complaints are dropped, so the first one reaches finish.
  if (!error_) error_ = std::move(why);
}

const base::Json* RecordReader::field_value(std::size_t field, bool required) {
  if (error_) return nullptr;
  // Arrays are indexed directly; the constructor has already matched their length to the field
  // count.
  if (value_->is_array()) return &(*value_)[field];
  const auto it = value_->find(fields_[field]);
  if (it == value_->end()) {
    if (required) fail(fmt::format("missing field `{}`", fields_[field]));
    // A missing required field fails and yields nullptr. A missing optional field yields the
    // shared null, which the optional readers read as absent.
    return required ? nullptr : &null_value();
  }
  return &*it;
}

std::string RecordReader::string(std::size_t field) {
  const base::Json* v = field_value(field, true);
  if (!v) return {};
  if (!v->is_string()) {
    fail(fmt::format("invalid type: {}, expected a string", base::json_type_name(*v)));
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> RecordReader::optional_string(std::size_t field) {
  const base::Json* v = field_value(field, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(fmt::format("invalid type: {}, expected a string", base::json_type_name(*v)));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::uint32_t RecordReader::u32(std::size_t field) {
  const base::Json* v = field_value(field, true);
  if (!v) return 0;
  // Only unsigned numbers up to UINT32_MAX pass. For example, -1 and 4294967296 are integers and
  // get "invalid value", while 1.5 or "3" get "invalid type".
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  if (v->is_number_integer()) {
    fail(fmt::format("invalid value: integer `{}`, expected u32", v->dump()));
  } else {
    fail(fmt::format("invalid type: {}, expected u32", base::json_type_name(*v)));
  }
  return 0;
}

std::optional<std::uint32_t> RecordReader::optional_u32(std::size_t field) {
  const base::Json* v = field_value(field, false);
  if (!v || v->is_null()) return std::nullopt;
  // The value is read again through u32, so the same type and range checks apply; the field is
  // known to exist here.
  return u32(field);
}

}  // namespace zorvane::library
