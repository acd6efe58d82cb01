// Reading large answers of the product server: the time and the peak memory of a child
// process per case (its ru_maxrss, the whole program's peak). Cases:
// - an account answer of 160,000 empty objects in one array, decoded as one value;
// - inbox answers of some 433 MB made of empty arrays, of empty objects, of small items, and
//   one honest full page (50 items of changes whose strings are all escaped), fed in 16 KiB
//   pieces to the inbox reader as the transfer hands them over, over as many reads as the
//   budget makes, each item read alone and dropped;
// - one item of 250 MiB of letters, and one of letters just under the item budget.
// An argument runs only the cases whose name holds it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "native/account/api.hpp"
#include "native/sync/inbox_reader.hpp"
#include "native/sync/sync_pass.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zorvane::sync::InboxPageReader;

constexpr std::uint64_t kAnswerBytes = 433ull << 20;
constexpr std::size_t kPiece = 16 * 1024;

// Runs `work` in a child; prints its time, peak memory and summary line.
void run_case(const char* name, const std::function<std::string()>& work) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    const auto start = Clock::now();
    const std::string summary = work();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-44s %8.2f s  %s\n", name, s, summary.c_str());
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  std::printf("%-44s peak %7.1f MiB%s\n", "", static_cast<double>(usage.ru_maxrss) / 1024.0,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (child failed)");
}

// The changes of one item of a full page as an honest server may send them: a batch of
// 1.5 MB of change text, every character of its strings written as a \u escape.
std::string escaped_changes() {
  std::string note;
  for (int i = 0; i < 3000; ++i) note += "\\u0041";
  std::string changes;
  while (changes.size() < 1'500'000 * 5) {
    if (!changes.empty()) changes += ',';
    changes += R"({"t":"notes","doc":"ab","id":"n","page":1,"body":")" + note + R"("})";
  }
  return changes;
}

// The reads of a pass over a page {"items":[...]} of `count` items, made as it goes out and
// handed over in pieces: each read holds items up to the budget, then reads each alone and
// drops it; the next read gets the items left.
std::string read_page(std::uint64_t count, const std::function<std::string(std::uint64_t)>& item) {
  const std::uint64_t budget = zorvane::sync::InboxLimits{}.item_budget;
  std::uint64_t next = 0, reads = 0, read = 0, sent = 0;
  while (next < count) {
    ++reads;
    InboxPageReader page(budget);
    std::string pending = "{\"items\":[";
    bool going = true;
    auto flush = [&](bool all) {
      std::size_t at = 0;
      for (; going && at < pending.size() && (all || pending.size() - at >= kPiece); at += kPiece) {
        const auto piece = std::string_view(pending).substr(at, kPiece);
        sent += piece.size();
        going = page.feed(piece);
      }
      pending.erase(0, std::min(at, pending.size()));
    };
    for (std::uint64_t i = next; i < count && going; ++i) {
      if (i > next) pending += ',';
      pending += item(i);
      flush(false);
    }
    pending += "]}";
    flush(true);
    if (!page.finish() || page.items().empty()) return "unreadable";
    next += page.items().size();
    for (auto& held : page.items()) {
      if (zorvane::sync::read_inbox_item(std::exchange(held.text, std::string()), budget)) ++read;
    }
  }
  return fmt::format("{} MB taken in {} reads, {} items read", sent >> 20, reads, read);
}

// One item of `letters` letters in one answer, made as it goes out (the bench holds no copy
// of it), taken by one read and read as the pass reads it.
std::string read_one_item(std::uint64_t letters) {
  const std::uint64_t budget = zorvane::sync::InboxLimits{}.item_budget;
  InboxPageReader page(budget);
  bool going = page.feed(R"({"items":[{"id":"big","kind":"changes","body":{"changes":[)"
                         R"({"t":"notes","body":")");
  const std::string piece(kPiece, 'a');
  for (std::uint64_t left = letters; going && left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, piece.size());
    going = page.feed(std::string_view(piece).substr(0, n));
    left -= n;
  }
  if (going) page.feed(R"("}]}}]})");
  if (!page.finish() || page.items().size() != 1) return "unreadable";
  auto& held = page.items().front();
  if (held.too_large) return "too large";
  auto read = zorvane::sync::read_inbox_item(std::exchange(held.text, std::string()), budget);
  if (!read) return "not read: " + read.error().message;
  return fmt::format("{:.1f} MiB of letters read", static_cast<double>(letters) / (1 << 20));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  auto measure = [&](const char* name, const std::function<std::string()>& work) {
    if (std::string_view(name).find(only) != std::string_view::npos) run_case(name, work);
  };
  measure("account answer: 160,000 empty objects", [] {
    std::string body = "[";
    for (int i = 0; i < 160'000; ++i) body += i > 0 ? ",{}" : "{}";
    body += "]";
    auto value = zorvane::account::decode_api_answer({200, body, true});
    return value && value->size() == 160'000 ? std::string("decoded") : std::string("failed");
  });
  measure("inbox answer: 433 MB of empty arrays", [] {
    return read_page(kAnswerBytes / 3, [](std::uint64_t) { return std::string("[]"); });
  });
  measure("inbox answer: 433 MB of empty objects", [] {
    return read_page(kAnswerBytes / 3, [](std::uint64_t) { return std::string("{}"); });
  });
  measure("inbox answer: 433 MB of small items", [] {
    return read_page(kAnswerBytes / 48, [](std::uint64_t i) {
      return fmt::format(R"({{"id":"c{:08}","kind":"changes","body":{{}}}})", i);
    });
  });
  measure("inbox answer: an honest full page, escaped", [] {
    const std::string changes = escaped_changes();
    return read_page(50, [&](std::uint64_t i) {
      return fmt::format(R"({{"id":"c{}","kind":"changes","body":{{"changes":[{}]}}}})", i,
                         changes);
    });
  });
  measure("inbox answer: one item of 250 MiB of letters",
          [] { return read_one_item(250ull << 20); });
  measure("inbox answer: one item just under the budget",
          [] { return read_one_item(zorvane::sync::InboxLimits{}.item_budget - 4096); });
  return 0;
}
