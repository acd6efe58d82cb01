#pragma once
// Reads an argument record: a JSON object by key (unknown keys skipped, optional keys missing
// or null read as absent) or, where the record allows it, an array of its values in declared
// order. The first failure is kept as the complaint the shell quotes in its refusal.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane::library {

class RecordReader {
 public:
  enum class Form { ObjectOnly, ObjectOrArray };

  RecordReader(const base::Json& value, std::string_view record,
               std::initializer_list<std::string_view> fields, Form form);

  // By the field's position in the declared list.
  std::string string(std::size_t field);
  std::optional<std::string> optional_string(std::size_t field);
  std::uint32_t u32(std::size_t field);
  std::optional<std::uint32_t> optional_u32(std::size_t field);

  template <class T>
  base::Result<T, std::string> finish(T value) {
    if (error_) return base::err(std::move(*error_));
    return value;
  }

 private:
  const base::Json* field_value(std::size_t field, bool required);
  void fail(std::string why);

  std::string record_;
  std::vector<std::string_view> fields_;
  const base::Json* value_;
  std::optional<std::string> error_;
};

}  // namespace zorvane::library
