#include "base/record_reader.hpp"

#include <fmt/format.h>

namespace zorvane::base {
namespace {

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

Result<std::uint32_t, std::string> read_u32(const Json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) {
    return err(fmt::format("invalid value: integer `{}`, expected u32", v.dump()));
  }
  return err(fmt::format("invalid type: {}, expected u32", json_type_name(v)));
}

RecordReader::RecordReader(const Json& value, std::string_view record,
                           std::initializer_list<std::string_view> fields, Form form)
    : record_(record), fields_(fields), value_(&value) {
  if (value.is_object()) return;
  if (value.is_array() && form == Form::ObjectOrArray) {
    if (value.size() != fields_.size()) {
      fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                       record_, fields_.size()));
    }
    return;
  }
  fail(fmt::format("invalid type: {}, expected struct {}", json_type_name(value), record_));
}

void RecordReader::fail(std::string why) {
  if (!error_) error_ = std::move(why);
}

template <class T>
T RecordReader::take(Result<T, std::string> r) {
  if (r) return std::move(*r);
  fail(std::move(r).error());
  return T{};
}

const Json* RecordReader::field_value(std::size_t field, bool required) {
  if (error_) return nullptr;
  if (value_->is_array()) return &(*value_)[field];
  const auto it = value_->find(fields_[field]);
  if (it == value_->end()) {
    if (required) fail(fmt::format("missing field `{}`", fields_[field]));
    return required ? nullptr : &null_value();
  }
  return &*it;
}

std::string RecordReader::string(std::size_t field) {
  const Json* v = field_value(field, true);
  return v ? take(read_string(*v)) : std::string();
}

std::optional<std::string> RecordReader::optional_string(std::size_t field) {
  const Json* v = field_value(field, false);
  if (!v || v->is_null()) return std::nullopt;
  return take(read_string(*v));
}

std::uint32_t RecordReader::u32(std::size_t field) {
  const Json* v = field_value(field, true);
  return v ? take(read_u32(*v)) : 0;
}

std::optional<std::uint32_t> RecordReader::optional_u32(std::size_t field) {
  const Json* v = field_value(field, false);
  if (!v || v->is_null()) return std::nullopt;
  return take(read_u32(*v));
}

}  // namespace zorvane::base
