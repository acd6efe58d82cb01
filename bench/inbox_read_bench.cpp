// Reading large answers of the product server: the time and the peak memory of a child
// process per case (its ru_maxrss, the whole program's peak). Cases:
// - an account answer of 160,000 empty objects in one array, decoded as one value;
// - inbox answers of some 433 MB made of empty arrays, of empty objects, and one honest full
//   page (50 items of changes whose strings are all escaped), fed in 16 KiB pieces to the
//   inbox reader as the transfer hands them over, each item read alone and dropped; the
//   first read of each, as a pass makes it (the budget ends a read of countless tiny items).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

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
void measure(const char* name, const std::function<std::string()>& work) {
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

// One read as the pass makes it: the page {"items":[...]} of `count` items made as it goes
// out, handed over in pieces, then each item read alone and dropped.
std::string read_page(std::uint64_t count, const std::function<std::string(std::uint64_t)>& item) {
  const std::uint64_t budget = zorvane::sync::InboxLimits{}.item_budget;
  InboxPageReader page(budget);
  std::string pending = "{\"items\":[";
  std::uint64_t sent = 0;
  bool going = true;
  auto flush = [&](bool all) {
    std::size_t at = 0;
    for (; going && pending.size() - at >= (all ? 1 : kPiece); at += kPiece) {
      const auto piece = std::string_view(pending).substr(at, kPiece);
      sent += piece.size();
      going = page.feed(piece);
    }
    pending.erase(0, at);
  };
  for (std::uint64_t i = 0; i < count && going; ++i) {
    if (i > 0) pending += ',';
    pending += item(i);
    flush(false);
  }
  pending += "]}";
  flush(true);
  if (!page.finish()) return "unreadable";
  std::uint64_t read = 0;
  for (auto& held : page.items()) {
    if (zorvane::sync::read_inbox_item(std::exchange(held.text, std::string()), budget)) ++read;
  }
  return fmt::format("{} MB taken, {} items read{}", sent >> 20, read,
                     page.cut_short() ? " (the read stopped at the budget)" : "");
}

}  // namespace

int main() {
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
  measure("inbox answer: an honest full page, escaped", [] {
    const std::string changes = escaped_changes();
    return read_page(50, [&](std::uint64_t i) {
      return fmt::format(R"({{"id":"c{}","kind":"changes","body":{{"changes":[{}]}}}})", i,
                         changes);
    });
  });
  return 0;
}
