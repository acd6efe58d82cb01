/*
 * Runs the process-wide log. write checks the event against the installed filter and builds one
 * line with make_line. LogWriter puts that line on standard output and, once open_log_file has
 * published a file, appends it there too; the line then goes to the test sink if one is set. The
 * filter sits in a heap cell behind a shared mutex, read on every event and replaced by install.
 * Each destination has its own mutex, so a whole line is written before another thread's.
 */
#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/version.hpp"

namespace zorvane::base::log {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "zorvane_lib";

std::string_view trim_blanks(std::string_view s) { return text::trim_bytes(s, " \t\r\n"); }

// The level filter as a number, 0 (off) to 5 (trace); nullopt when the word is none.
std::optional<int> parse_level(std::string_view word) {
  // A single digit 0-5 is the level number itself. "6" falls through to the word list, matches
  // nothing and is refused.
  if (word.size() == 1 && word[0] >= '0' && word[0] <= '5') return word[0] - '0';
  const std::string w = text::to_lower_ascii(word);
  constexpr std::string_view kWords[] = {"off", "error", "warn", "info", "debug", "trace"};
  // A word's index is its number, off being 0 and trace 5, matching the Level values 1 to 5.
  for (int i = 0; i < 6; ++i) {
    if (w == kWords[i]) return i;
  }
  return std::nullopt;
}

// A plain prefix: "zorvane" covers "zorvane_lib" as well as "zorvane::x".
bool covers(std::string_view directive, std::string_view target) {
  // No boundary is required, so "zorvane_lib::database" also covers "zorvane_lib::databases".
  return target.starts_with(directive);
}

std::string_view level_text(Level level) {
  // Each level text is five characters wide, so the shorter ones carry a leading space and
  // messages line up.
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?????";
}

void append_quoted(std::string& out, std::string_view value) {
  out.push_back('"');
  for (std::size_t pos = 0; pos < value.size();) {
    const char32_t c = text::decode_utf8(value, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          text::append_utf8(out, c);
        }
    }
  }
  out.push_back('"');
}

std::string make_line(std::optional<std::int64_t> micros, Level level, std::string_view target,
                      std::string_view message, const Field* fields, std::size_t count) {
  std::string line;
  line.reserve(64 + target.size() + message.size());
  if (micros) {
    line += format_rfc3339_micros(
        std::chrono::system_clock::time_point(std::chrono::microseconds(*micros)));
  } else {
    line += "<unknown time>";
  }
  line += ' ';
  line += level_text(level);
  line += ' ';
  line += target;
  line += ": ";
  line += message;
  for (std::size_t i = 0; i < count; ++i) {
    line += ' ';
    line += fields[i].name;
    line += '=';
    if (fields[i].quoted) {
      append_quoted(line, fields[i].value);
    } else {
      line += fields[i].value;
    }
  }
  line += '\n';
  return line;
}

std::optional<std::int64_t> micros_now() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return std::nullopt;
  // Nanoseconds are cut down to whole microseconds: 2 s and 123456789 ns give 2123456.
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// The process-wide filter; read from the environment on first use unless installed before
// (the program installs its own default: until then an unset variable lets nothing pass).
struct FilterCell {
  // Shared for each enabled check; exclusive only while install replaces the filter.
  std::shared_mutex mu;
  Filter filter;
};

// The local static is set up once, even when the first calls come at the same time. With an empty
// default, an unset variable reads as an empty filter.
FilterCell& filter_cell() {
  // Never destroyed: threads may still log while the process exits.
  static FilterCell* cell =
      new FilterCell{{}, Filter::from_environment(std::getenv(kFilterVariable), "")};
  return *cell;
}

struct LogFile {
  int fd;
  std::mutex mu;
};

// Filled at most once and never emptied, so a writer may use the file without holding a reference.
std::atomic<LogFile*> g_log_file{nullptr};
std::mutex g_stdout_mu;
// Guards the sink and its user pointer together, so write never pairs one sink with another sink's
// user.
std::mutex g_sink_mu;
TestSink g_sink = nullptr;
void* g_sink_user = nullptr;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A write cut short by a signal is retried. Any other failure, or a zero-byte write, drops the
    // rest of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The sink of finished lines. Errors on either destination are swallowed so that
// logging never fails the operation that logs.
class LogWriter {
 public:
  static std::size_t write(std::string_view line) {
    {
      std::lock_guard lock(g_stdout_mu);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
    // The acquire load pairs with the exchange in open_log_file, so a published LogFile is seen
    // with its descriptor and mutex in place.
    if (LogFile* file = g_log_file.load(std::memory_order_acquire)) {
      // Held for the whole line, so lines in the file never interleave.
      std::lock_guard lock(file->mu);
      write_all(file->fd, line);
    }
    return line.size();
  }
};

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

}  // namespace

Field text(std::string name, std::string_view value) {
  return Field{std::move(name), std::string(value), true};
}

Field plain(std::string name, std::string_view value) {
  return Field{std::move(name), std::string(value), false};
}

Field path(std::string name, const std::filesystem::path& value) {
  return Field{std::move(name), value.string(), false};
}

std::optional<Filter> Filter::parse(std::string_view spec) {
  Filter filter;
  // Splits on commas and skips an empty piece, such as the one after a trailing comma. A piece
  // without "=", with an empty target or with an unknown level makes the whole spec unreadable.
  while (true) {
    const auto comma = spec.find(',');
    const std::string_view piece = trim_blanks(spec.substr(0, comma));
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      const std::string_view target = trim_blanks(piece.substr(0, eq));
      // Only the first "=" splits, so "info=debug" is read as one level word and refused.
      const auto level = parse_level(trim_blanks(piece.substr(eq + 1)));
      if (target.empty() || !level) return std::nullopt;
      filter.directives_.push_back(
          Directive{std::string(target),
                    *level == 0 ? std::nullopt : std::optional<Level>(static_cast<Level>(*level))});
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return filter;
}

Filter Filter::from_environment(const char* value, std::string_view default_spec) {
  // The default is parsed on each fallback; if it is unreadable too, the empty filter lets nothing
  // pass.
  const auto fallback = [&] { return parse(default_spec).value_or(Filter{}); };
  if (value == nullptr) return fallback();
  const std::string_view spec(value);
  if (!text::is_valid_utf8(spec)) return fallback();
  auto parsed = parse(spec);
  // A value that is set but empty parses to an empty filter and is kept, so it silences everything
  // instead of falling back.
  return parsed ? std::move(*parsed) : fallback();
}

bool Filter::enabled(std::string_view target, Level level) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    // The >= lets a later directive of equal length win. For "zorvane=off,zorvane_lib=info" and
    // target "zorvane_lib::sync", both cover and the longer decides: Info (3) passes since 3 <= 3.
    if (covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  return best != nullptr && best->level.has_value() && level <= *best->level;
}

void install(Filter filter) {
  FilterCell& cell = filter_cell();
  std::unique_lock lock(cell.mu);
  cell.filter = std::move(filter);
}

void install_from_environment(std::string_view default_spec) {
  install(Filter::from_environment(std::getenv(kFilterVariable), default_spec));
}

Filter installed_filter() {
  FilterCell& cell = filter_cell();
  std::shared_lock lock(cell.mu);
  return cell.filter;
}

bool enabled(std::string_view target, Level level) {
  FilterCell& cell = filter_cell();
  std::shared_lock lock(cell.mu);
  return cell.filter.enabled(target, level);
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  if (!enabled(target, level)) return;
  try {
    const std::string line =
        make_line(micros_now(), level, target, message, fields.begin(), fields.size());
    LogWriter::write(line);
    std::lock_guard lock(g_sink_mu);
    // The sink gets a view of a local string, valid only during the call, and runs with g_sink_mu
    // held.
    if (g_sink != nullptr) g_sink(line, g_sink_user);
  } catch (...) {
    // Out of memory while formatting: the line is lost, the caller goes on.
  }
}

std::string format_line(std::optional<std::int64_t> micros_since_epoch, Level level,
                        std::string_view target, std::string_view message,
                        const std::vector<Field>& fields) {
  return make_line(micros_since_epoch, level, target, message, fields.data(), fields.size());
}

namespace detail {

Result<int, std::string> open_log_file_in(const std::filesystem::path& dir,
                                          const LogFileNames& names) {
  // The log tells what the reader read and looked up: the user's alone.
  if (const std::error_code ec = files::create_private_directories(dir)) return err(ec.message());
  const fs::path file = dir / names.current;
  struct stat st {};
  // Only a file strictly larger than kRotateAbove is moved. The rename replaces an existing old
  // file, and when the rename fails the current file stays as it was.
  if (::stat(file.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kRotateAbove) {
    if (::rename(file.c_str(), (dir / names.old).c_str()) != 0) {
      return err(errno_text(errno));
    }
  }
  int fd = -1;
  do {
    // O_APPEND puts every write at the end of the file. O_CLOEXEC keeps the descriptor out of
    // programs this process executes.
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, files::kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(errno_text(errno));
  return fd;
}

}  // namespace detail

void open_log_file(const std::optional<std::filesystem::path>& dir, const LogFileNames& names,
                   std::string_view lookup_failure) {
  if (!dir) {
    ZV_WARN(kTarget, fmt::format("log folder unavailable: {}", lookup_failure));
    return;
  }
  auto fd = detail::open_log_file_in(*dir, names);
  if (!fd) {
    ZV_WARN(kTarget, fmt::format("log file unavailable: {}", fd.error()), {path("dir", *dir)});
    return;
  }
  auto* file = new LogFile{*fd, {}};
  LogFile* expected = nullptr;
  // Only the first successful open is published. acq_rel makes the new LogFile visible to the
  // writers' acquire loads.
  if (!g_log_file.compare_exchange_strong(expected, file, std::memory_order_acq_rel)) {
    // Another call came first: its file stays.
    ::close(file->fd);
    delete file;
  }
  // Logged after publishing, so this is the first line in a newly opened file. After a lost
  // exchange it goes into the earlier file instead.
  ZV_INFO(kTarget, "log file", {text("version", kVersion), path("dir", *dir)});
}

void set_test_sink(TestSink sink, void* user) {
  // write holds the same lock while it calls the sink, so once this returns no call to the old
  // sink is still running.
  std::lock_guard lock(g_sink_mu);
  g_sink = sink;
  g_sink_user = user;
}

}  // namespace zorvane::base::log
