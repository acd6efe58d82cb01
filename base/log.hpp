#pragma once
// Process-wide structured log: a target=level filter, one fixed line format,
// and a sink that writes each line to standard output and to the log file.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/result.hpp"

namespace zorvane::base::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// One name=value field of an event. Text values are written quoted with
// backslash escapes; numbers, paths and error texts are written plain.
struct Field {
  std::string name;
  std::string value;
  bool quoted = false;
};
Field text(std::string name, std::string_view value);              // version="0.9.9"
Field plain(std::string name, std::string_view value);             // dir=/a/b
Field path(std::string name, const std::filesystem::path& value);  // dir=/a/b
template <class N>
requires std::is_arithmetic_v<N> Field num(std::string name, N value) {
  return Field{std::move(name), fmt::format("{}", value), false};
}

struct Directive {
  std::string target;
  std::optional<Level> level;  // nullopt: off
};

// Comma-separated "target=level" directives; a level is off, error, warn, info, debug
// or trace (any letter case) or a digit 0-5. A directive's target covers the event
// targets that begin with it ("zorvane" covers "zorvane_lib" and "zorvane_lib::sync").
// The longest covering target decides (the later directive between equal ones); an
// event no directive covers is not written.
class Filter {
 public:
  // The rules of the log-filter variable: nullopt when any directive cannot be read.
  // Blanks around a directive and empty directives are ignored.
  static std::optional<Filter> parse(std::string_view spec);
  // Absent, not UTF-8 or unreadable: `default_spec` (the program's own); set but empty:
  // nothing passes.
  static Filter from_environment(const char* value, std::string_view default_spec);
  bool enabled(std::string_view target, Level level) const;

 private:
  std::vector<Directive> directives_;
};

inline constexpr const char* kFilterVariable = "ZORVANE_LOG";

// Installs the process-wide filter (read from ZORVANE_LOG when not given).
void install(Filter filter);
void install_from_environment(std::string_view default_spec);
Filter installed_filter();
bool enabled(std::string_view target, Level level);

// Writes one event when the filter lets it through.
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

// The exact line, line feed included. `micros_since_epoch` nullopt: "<unknown time>".
std::string format_line(std::optional<std::int64_t> micros_since_epoch, Level level,
                        std::string_view target, std::string_view message,
                        const std::vector<Field>& fields);

// The program's log file and the name a full one is moved to.
struct LogFileNames {
  std::string current;
  std::string old;
};

// Opens `names.current` in `dir` (rotating one larger than 5 MiB to `names.old`)
// and tees every later line into it. `dir` nullopt: the folder could not be
// named, and `lookup_failure` says why.
void open_log_file(const std::optional<std::filesystem::path>& dir, const LogFileNames& names,
                   std::string_view lookup_failure = {});

inline constexpr std::uintmax_t kRotateAbove = 5'242'880;

namespace detail {
// The file step of open_log_file without the process-wide cell: creates `dir`,
// moves an oversized current file to the old name and opens the current one
// for appending. Gives the descriptor, which the caller owns, or the error's text.
Result<int, std::string> open_log_file_in(const std::filesystem::path& dir,
                                          const LogFileNames& names);
}  // namespace detail

// Tests: lines written after this go to `sink` as well (nullptr: detach).
using TestSink = void (*)(std::string_view line, void* user);
void set_test_sink(TestSink sink, void* user);

}  // namespace zorvane::base::log

#define ZV_LOG(level, target, ...) ::zorvane::base::log::write(level, target, __VA_ARGS__)
#define ZV_ERROR(target, ...) ZV_LOG(::zorvane::base::log::Level::Error, target, __VA_ARGS__)
#define ZV_WARN(target, ...) ZV_LOG(::zorvane::base::log::Level::Warn, target, __VA_ARGS__)
#define ZV_INFO(target, ...) ZV_LOG(::zorvane::base::log::Level::Info, target, __VA_ARGS__)
#define ZV_DEBUG(target, ...) ZV_LOG(::zorvane::base::log::Level::Debug, target, __VA_ARGS__)
#define ZV_TRACE(target, ...) ZV_LOG(::zorvane::base::log::Level::Trace, target, __VA_ARGS__)
