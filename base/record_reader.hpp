#pragma once
// Declarative reading of JSON records: a record names its fields once, in order, and each read
// either gives the value or keeps the first complaint, in the words callers show unchanged
// ("missing field `k`", "invalid type: null, expected a string", …).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane::base {

// One value. Complaints: "invalid type: <type>, expected a string"; for u32 also
// "invalid value: integer `<n>`, expected u32" for an integer out of range.
Result<std::string, std::string> read_string(const Json& v);
Result<std::uint32_t, std::string> read_u32(const Json& v);
Result<bool, std::string> read_bool(const Json& v);

// A record: a JSON object by key (unknown keys skipped, optional keys missing or null read as
// absent) or, where the record allows it, an array of its values in declared order.
class RecordReader {
 public:
  // Keyed: an object whose missing fields keep the values they had; complaints name the key and
  // the record ("invalid type: null for `k`, expected a string in struct S", "missing field `k`
  // in struct S"), and of several the one whose key sorts first is kept, as a reader walking the
  // object's keys would meet it. KeyedInOrder: the same words, but the first complaint in the
  // order the fields are read is kept, as a reader walking the declared fields would meet it.
  enum class Form { ObjectOnly, ObjectOrArray, Keyed, KeyedInOrder };
  // How a wrong value is named outside the keyed forms: by its type ("integer"), or by its type
  // and value ("integer `3`", "string \"yes\"", "sequence", "map"). In the keyed forms, how a
  // value that is not a fitting whole number is named: Value names any such value by its JSON
  // ("invalid value: \"3\" for `k`, …"); Type names a non-number by its type ("invalid type:
  // string for `k`, …") and only a number that does not fit by its JSON.
  enum class Naming { Type, Value };

  RecordReader(const Json& value, std::string_view record,
               std::initializer_list<std::string_view> fields, Form form,
               Naming naming = Naming::Type);
  RecordReader(const Json& value, std::string_view record, std::vector<std::string_view> fields,
               Form form, Naming naming = Naming::Type);

  // By the field's position in the declared list.
  std::string string(std::size_t field);
  std::optional<std::string> optional_string(std::size_t field);
  std::uint32_t u32(std::size_t field);
  std::optional<std::uint32_t> optional_u32(std::size_t field);
  std::optional<bool> optional_bool(std::size_t field);
  // Any JSON number.
  double f64(std::size_t field);
  std::int32_t i32(std::size_t field);
  // A list of strings that must be there.
  std::vector<std::string> strings(std::size_t field);
  // Absent: nullopt; null: an empty inner optional; a string: the string.
  std::optional<std::optional<std::string>> optional_nullable_string(std::size_t field);

  // Into `out`, which a missing field leaves as it was; null is absent only for the optional.
  void read(std::size_t field, std::string& out);
  void read(std::size_t field, bool& out);
  void read(std::size_t field, std::uint32_t& out);
  void read(std::size_t field, std::optional<std::string>& out);
  void read(std::size_t field, std::vector<std::string>& out);
  // A nested record, read by `read_value(const Json&) -> Result<T, std::string>`, whose
  // complaint is kept in its own words.
  template <class T, class F>
  void read_record(std::size_t field, T& out, F&& read_value) {
    read_record_value(present(field), field, out, read_value);
  }

  // The same for a field that must be there (null included, for `read_value` to judge).
  template <class T, class F>
  void read_required_record(std::size_t field, T& out, F&& read_value) {
    read_record_value(field_value(field, true), field, out, read_value);
  }

  // `value` when every read succeeded, else the first complaint.
  template <class T>
  Result<T, std::string> finish(T value) {
    if (error_) return err(std::move(*error_));
    return value;
  }

 private:
  template <class T, class F>
  void read_record_value(const Json* v, std::size_t field, T& out, F& read_value) {
    if (!v) return;
    auto r = read_value(*v);
    if (r) {
      out = std::move(*r);
    } else {
      fail(std::move(r).error(), field);
    }
  }
  const Json* field_value(std::size_t field, bool required);
  const Json* present(std::size_t field);
  void fail(std::string why);
  void fail(std::string why, std::size_t field);
  void wrong_type(const Json& found, std::size_t field, std::string_view expected);
  std::string name_of(const Json& found) const;
  bool read_u32_value(const Json& v, std::size_t field, std::uint32_t& out);
  void read_strings(const Json* v, std::size_t field, std::vector<std::string>& out);
  void not_fitting(const Json& v, std::size_t field, std::string_view expected);
  bool keyed() const { return form_ == Form::Keyed || form_ == Form::KeyedInOrder; }
  bool stopped() const;

  std::string record_;
  std::vector<std::string_view> fields_;
  const Json* value_;
  Form form_;
  Naming naming_;
  bool shape_ok_ = true;
  std::optional<std::string> error_;
  std::string_view error_key_;
};

}  // namespace zorvane::base
