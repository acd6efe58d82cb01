// libFuzzer: a record read from any JSON value gives the record or one complaint, never a crash,
// in each of the reader's forms and namings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "base/record_reader.hpp"

using namespace zorvane::base;

namespace {

// Holds one field of each kind the reader offers, so every accessor runs on the fuzzed value.
struct Record {
  std::string name;
  std::optional<std::string> note;
  std::uint32_t count = 0;
  std::optional<std::uint32_t> page;
  std::optional<bool> flag;
  double ratio = 0;
  std::int32_t turn = 0;
  std::optional<std::optional<std::string>> language;
  std::vector<std::string> tags;
};

// Reads the fields in declared order with one accessor each; a failed read must still leave a
// complaint, and an empty one aborts so the fuzzer reports it.
void read(const Json& value, RecordReader::Form form, RecordReader::Naming naming) {
  RecordReader r(value, "Record",
                 {"name", "note", "count", "page", "flag", "ratio", "turn", "language", "tags"},
                 form, naming);
  Record rec;
  rec.name = r.string(0);
  rec.note = r.optional_string(1);
  rec.count = r.u32(2);
  rec.page = r.optional_u32(3);
  rec.flag = r.optional_bool(4);
  rec.ratio = r.f64(5);
  rec.turn = r.i32(6);
  rec.language = r.optional_nullable_string(7);
  r.read(8, rec.tags);
  auto done = r.finish(std::move(rec));
  if (!done && done.error().empty()) std::abort();
}

}  // namespace

// Input that is not strict JSON is skipped. Otherwise the free readers run once, and the record is
// read in all four forms under both namings, eight reads per input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = parse_json_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  (void)read_string(*value);
  (void)read_u32(*value);
  (void)read_bool(*value);
  for (auto form : {RecordReader::Form::ObjectOnly, RecordReader::Form::ObjectOrArray,
                    RecordReader::Form::Keyed, RecordReader::Form::KeyedInOrder}) {
    for (auto naming : {RecordReader::Naming::Type, RecordReader::Naming::Value}) {
      read(*value, form, naming);
    }
  }
  return 0;
}
