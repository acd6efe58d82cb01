// Page recognition beside the `tesseract` command: one page image of 2200 px (rendered
// from a fixture PDF as the reader sends it, JPEG quality 85), the same languages (eng).
// Ours cold (a new recogniser: language data loaded, then the page) and after warm-up
// (the same recogniser again); the command always starts cold, as it comes (its team of
// threads) and with one thread (OMP_THREAD_LIMIT=1), the second reference. Ours on a German
// page without a language (a book whose language is not known yet) against it read as German.
// Then the English page under load: beside a CPU hog of 1, 2 and 3 spinning threads on
// every core, ours as a page recognition runs in the program (on the blocking pool, under
// the recognition lock, after warm-up) against both commands. Sides alternate run by run.
//
// Every run has a time limit (BENCH_OCR_RUN_SECONDS, default 60): the team of threads on a busy
// machine has taken over ten minutes on one page. A run past it is ended and reported as timed
// out, and its side is not run again in that comparison. Ours runs in a process of its own (this
// program, started as a worker), so that a run past the limit can be ended too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/cpu_hog.hpp"
#include "bench/paired.hpp"
#include "native/core/runtime.hpp"
#include "native/documents/test_files.hpp"
#include "native/ocr/recognition_module.hpp"
#include "native/ocr/recognize.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace {

namespace pdf = zorvane::test_support::pdf;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kWorkerFlag = "--recognition-worker";

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// 40 lines of 9 words drawn from `words`, as the codes of the page's font.
std::string page_text(const std::vector<std::string>& words) {
  std::string text;
  for (int line = 0; line < 40; ++line) {
    for (int w = 0; w < 9; ++w)
      text += words[(line * 7 + w * 3) % words.size()] + (w < 8 ? " " : "");
    text += '\n';
  }
  return pdf::winansi(text);
}

// The page rendered as the reader sends it; its path, or none when pdftoppm failed.
std::optional<std::string> rendered_page(const std::filesystem::path& dir, const std::string& name,
                                         const std::string& text) {
  const auto book = dir / (name + ".pdf");
  pdf::write(book, pdf::text_document({text}));
  const auto prefix = dir / name;
  auto rendered = zorvane::test_support::run_process(
      {"/usr/bin/pdftoppm", "-jpeg", "-jpegopt", "quality=85", "-scale-to", "2200", "-singlefile",
       book.string(), prefix.string()});
  if (rendered.exit_code != 0) {
    std::fprintf(stderr, "pdftoppm failed: %s\n", rendered.err.c_str());
    return std::nullopt;
  }
  return prefix.string() + ".jpg";
}

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// A run's time in milliseconds; none when it ran past its limit.
using Run = std::optional<double>;

// The current environment with `set` on top.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (!set.contains(std::string(entry.substr(0, entry.find('='))))) env.emplace_back(entry);
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  return env;
}

// Starts argv with its standard input and output on `in` and `out` (-1: /dev/null) and its
// standard error on /dev/null; -1 when it could not start.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in,
            int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0)
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

void end_process(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The tesseract command on `image`, ended when it runs past `limit`. Exits when it fails.
Run command_run(const std::string& image, const std::vector<std::string>& env,
                std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  const pid_t pid = spawn({"/usr/bin/tesseract", image, "-", "-l", "eng"}, env, -1, -1);
  if (pid < 0) {
    std::perror("tesseract");
    std::exit(1);
  }
  // Its end, seen through a descriptor that poll can wait on with a time limit.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (ended < 0) {
    std::perror("pidfd_open");
    std::exit(1);
  }
  pollfd fd{ended, POLLIN, 0};
  int ready = 0;
  while ((ready = ::poll(&fd, 1, static_cast<int>(limit.count() - ms_since(start)))) < 0 &&
         errno == EINTR) {
  }
  ::close(ended);
  if (ready == 0) {
    end_process(pid);
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double ms = ms_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "tesseract failed\n");
    std::exit(1);
  }
  return ms;
}

// In the worker's process (argv: --recognition-worker ENGLISH GERMAN): warms the recogniser up,
// says "ready", then answers each request line on standard input with "<ms> <words>" (or
// "error"): cold (a new recogniser), warm, german-none, german-deu (the German page without a
// language and as German), page (a page recognition as the program runs it).
int run_worker(char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::string english_bytes = zorvane::test_support::read_file(argv[2]);
  const std::string german_bytes = zorvane::test_support::read_file(argv[3]);
  const auto as_span = [](const std::string& bytes) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size());
  };
  const auto english = as_span(english_bytes);
  const auto german = as_span(german_bytes);
  auto module = zorvane::ocr::recognition_module();
  if (!module) {
    std::printf("error %s\n", module.error().c_str());
    return 1;
  }
  const auto fresh_recognizer = [&] {
    return std::unique_ptr<zorvane::ocr::TextRecognizer>((*module)->make_recognizer());
  };
  const std::optional<std::vector<std::string>> eng = std::vector<std::string>{"en-US"};
  const std::optional<std::vector<std::string>> deu = std::vector<std::string>{"de-DE"};
  auto warm = fresh_recognizer();
  zorvane::Runtime runtime;
  // As ocr_page recognises: a task on the blocking pool that takes the recognition lock and
  // reads the page with the process's recogniser.
  const auto page_recognition = [&] {
    std::promise<bool> done;
    auto finished = done.get_future();
    runtime.spawn_blocking([&] {
      std::lock_guard lock(zorvane::ocr::recognition_lock());
      done.set_value(zorvane::ocr::recognize_page_lines(english, "en").ok());
    });
    return finished.get();
  };
  // Each request's work; its count of words, or none when recognition failed.
  const auto words = [](const auto& result) -> std::optional<std::size_t> {
    if (!result) return std::nullopt;
    std::size_t n = 0;
    for (const auto& o : *result) n += o.ranges.size();
    return n;
  };
  const std::map<std::string, std::function<std::optional<std::size_t>()>> requests = {
      {"cold", [&] { return words(fresh_recognizer()->recognize(english, eng)); }},
      {"warm", [&] { return words(warm->recognize(english, eng)); }},
      {"german-none", [&] { return words(warm->recognize(german, std::nullopt)); }},
      {"german-deu", [&] { return words(warm->recognize(german, deu)); }},
      {"page", [&] { return page_recognition() ? std::optional<std::size_t>(0) : std::nullopt; }},
  };
  for (const char* name : {"warm", "german-none", "german-deu", "page"}) {
    if (!requests.at(name)()) {
      std::printf("error warming up (%s)\n", name);
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    const auto found = requests.find(line);
    const auto start = Clock::now();
    const auto counted = found == requests.end() ? std::nullopt : found->second();
    const double ms = ms_since(start);
    if (counted)
      std::printf("%.3f %zu\n", ms, *counted);
    else
      std::printf("error %s\n", line.c_str());
    std::fflush(stdout);
  }
  return 0;
}

// Our recogniser in the worker process, started (and warmed up, untimed) when a request finds
// none running; a request past the limit ends the worker.
class Worker {
 public:
  Worker(std::string english, std::string german, std::chrono::milliseconds limit)
      : english_(std::move(english)), german_(std::move(german)), limit_(limit) {}
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The request's time; none when it (or the worker's start) ran past the limit.
  Run run(const std::string& request) {
    // Loading the languages and the warm-up's four readings.
    if (pid_ < 0 && !start(limit_ * 5)) return std::nullopt;
    const std::string line = request + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::fprintf(stderr, "the recognition worker ended\n");
      std::exit(1);
    }
    auto answer = read_line(Clock::now() + limit_);
    if (!answer) {
      stop();
      return std::nullopt;
    }
    double ms = 0;
    std::size_t words = 0;
    if (std::sscanf(answer->c_str(), "%lf %zu", &ms, &words) != 2) {
      std::fprintf(stderr, "recognition failed: %s\n", answer->c_str());
      std::exit(1);
    }
    if (request == "warm") words_ = words;
    return ms;
  }

  std::size_t words() const { return words_; }

 private:
  bool start(std::chrono::milliseconds limit) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) {
      std::perror("pipe");
      std::exit(1);
    }
    pid_ = spawn({"/proc/self/exe", std::string(kWorkerFlag), english_, german_},
                 environment_with({}), in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (pid_ < 0) {
      std::perror("recognition worker");
      std::exit(1);
    }
    const auto ready = read_line(Clock::now() + limit);
    if (ready && *ready == "ready") return true;
    if (ready) {
      std::fprintf(stderr, "recognition worker: %s\n", ready->c_str());
      std::exit(1);
    }
    stop();
    return false;
  }

  void stop() {
    if (pid_ < 0) return;
    ::close(to_);
    ::close(from_);
    end_process(pid_);
    pid_ = -1;
    buffer_.clear();
  }

  // The worker's next line; none when none came before the deadline.
  std::optional<std::string> read_line(Clock::time_point deadline) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd fd{from_, POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::fprintf(stderr, "the recognition worker ended\n");
        std::exit(1);
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::string english_, german_;
  std::chrono::milliseconds limit_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
  std::size_t words_ = 0;
};

struct BoundedSide {
  std::string name;
  std::function<Run()> run;
};

struct SideRuns {
  std::vector<Run> runs;    // one a round; none where not measured
  int timed_out_round = 0;  // the round (from 1) it ran past the limit in; 0: never
};

std::vector<double> measured(const SideRuns& side) {
  std::vector<double> xs;
  for (const auto& r : side.runs)
    if (r) xs.push_back(*r);
  return xs;
}

// Each side once a round, the order turning every round; a side past the limit is not run
// again in these rounds.
std::vector<SideRuns> in_turns(int rounds, const std::vector<BoundedSide>& sides) {
  std::vector<SideRuns> out(sides.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t i = (static_cast<std::size_t>(round) + k) % sides.size();
      auto& side = out[i];
      if (side.timed_out_round) {
        side.runs.push_back(std::nullopt);
        continue;
      }
      side.runs.push_back(sides[i].run());
      if (!side.runs.back()) {
        side.timed_out_round = round + 1;
        std::printf("  %s ran past the limit in round %d; not run again here\n",
                    sides[i].name.c_str(), round + 1);
      }
    }
  }
  return out;
}

// The per-round ratio a / b where both were measured.
zorvane::bench::Spread ratio(const SideRuns& a, const SideRuns& b, std::size_t* count) {
  std::vector<double> xs;
  for (std::size_t i = 0; i < a.runs.size() && i < b.runs.size(); ++i)
    if (a.runs[i] && b.runs[i] && *b.runs[i] > 0) xs.push_back(*a.runs[i] / *b.runs[i]);
  *count = xs.size();
  return zorvane::bench::spread(xs);
}

// Prints each side's min / median / max and, for each of the first `ours` sides, its ratio to
// each other side. Gives the sides' runs.
std::vector<SideRuns> compare(const std::string& label, int rounds,
                              const std::vector<BoundedSide>& sides, std::size_t ours,
                              std::chrono::milliseconds limit) {
  fmt::print("{} (min / median / max of {}, in turns):\n", label, rounds);
  std::fflush(stdout);
  const auto runs = in_turns(rounds, sides);
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const auto xs = measured(runs[i]);
    const auto s = zorvane::bench::spread(xs);
    std::string line = fmt::format("  {:<44}", sides[i].name);
    if (xs.empty())
      line += "     none";
    else
      line += fmt::format("{:8.1f} / {:8.1f} / {:8.1f} ms", s.min, s.median, s.max);
    if (runs[i].timed_out_round) {
      line += fmt::format("  TIMED OUT (past {} s) in round {}; {} runs measured",
                          limit.count() / 1000, runs[i].timed_out_round, xs.size());
    }
    if (i < ours) {
      for (std::size_t j = ours; j < sides.size(); ++j) {
        std::size_t count = 0;
        const auto r = ratio(runs[i], runs[j], &count);
        if (count)
          line += fmt::format("; ratio to {} {:.3f} / {:.3f} / {:.3f}", sides[j].name, r.min,
                              r.median, r.max);
        else
          line += fmt::format("; ratio to {}: none", sides[j].name);
      }
    }
    fmt::print("{}\n", line);
  }
  std::fflush(stdout);
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  if (zorvane::bench::run_cpu_hog_if_asked(argc, argv)) return 0;
  if (argc == 4 && argv[1] == kWorkerFlag) return run_worker(argv);
  // Each line as it is measured: a run under load takes minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Rounds (each side once a round); fewer than five say nothing of the spread.
  constexpr int kLeastRounds = 5;
  const int runs = argc > 1 ? std::atoi(argv[1]) : kLeastRounds;
  if (argc > 2 || runs < kLeastRounds) {
    std::fprintf(stderr, "usage: ocr_bench [ROUNDS, at least %d]\n", kLeastRounds);
    return 2;
  }
  const char* limit_text = std::getenv("BENCH_OCR_RUN_SECONDS");
  const std::chrono::seconds limit_seconds(limit_text ? std::atoi(limit_text) : 60);
  if (limit_seconds.count() <= 0) {
    std::fprintf(stderr, "BENCH_OCR_RUN_SECONDS: a whole number of seconds\n");
    return 2;
  }
  const std::chrono::milliseconds limit = limit_seconds;
  zorvane::test_support::TempDir dir;
  const auto english_page = rendered_page(
      dir.path(), "page",
      page_text({"reading", "language", "learners", "the", "page", "of", "a", "book", "with",
                 "words", "and", "sentences", "every", "line", "holds", "several"}));
  // A page the English model is unsure of, word after word.
  const auto german_page = rendered_page(
      dir.path(), "seite",
      page_text({"Über", "die", "Brücke", "gehen", "wir", "später", "zur", "Straße", "Müller",
                 "und", "Schäfer", "grüßen", "die", "Bäckerin", "während", "Fräulein"}));
  if (!english_page || !german_page) return 1;
  const std::string image_path = *english_page;
  const auto image_bytes = std::filesystem::file_size(image_path);

  Worker worker(*english_page, *german_page, limit);
  const auto request = [&](std::string name) {
    return [&worker, name] { return worker.run(name); };
  };
  const auto as_it_comes = environment_with({});
  const auto one_thread = environment_with({{"OMP_THREAD_LIMIT", "1"}});
  const BoundedSide command{"tesseract command",
                            [&] { return command_run(image_path, as_it_comes, limit); }};
  const BoundedSide command_one_thread{"tesseract command, one thread",
                                       [&] { return command_run(image_path, one_thread, limit); }};

  fmt::print(
      "page image {} bytes, 2200 px, languages eng, {} rounds, each run at most {} s; "
      "the command always cold; one thread: OMP_THREAD_LIMIT=1\n",
      image_bytes, runs, limit_seconds.count());
  compare("the English page", runs,
          {{"ours cold (new recogniser)", request("cold")},
           {"ours after warm-up", request("warm")},
           command,
           command_one_thread},
          2, limit);
  fmt::print("  words read (ours, after warm-up): {}\n", worker.words());

  // The German page without a language (the book's not known yet) against the same page read
  // as German, both after warm-up.
  compare("a German page without a language against German", runs,
          {{"no language", request("german-none")}, {"German", request("german-deu")}}, 1, limit);

  for (unsigned per_core : {1u, 2u, 3u}) {
    // Longer than the rounds can take; the hog is ended as soon as they are done.
    zorvane::bench::CpuHog hog(per_core, limit_seconds * 3 * runs + std::chrono::seconds(60));
    const auto label = fmt::format("beside a hog of {} thread(s) a core on {} cores", per_core,
                                   std::thread::hardware_concurrency());
    const auto sides = compare(
        label, runs, {{"ours (page recognition)", request("page")}, command, command_one_thread}, 1,
        limit);
    const auto within = [&](std::size_t reference) {
      std::size_t count = 0;
      const auto r = ratio(sides[0], sides[reference], &count);
      return count == 0 ? std::string("-") : r.max <= 1.1 ? std::string("yes") : std::string("no");
    };
    fmt::print(
        "  load average (1 min) at the end {:.1f}; ratio within 1.1: of the command {}, of "
        "one thread {}\n",
        load_average(), within(1), within(2));
  }
  return 0;
}
