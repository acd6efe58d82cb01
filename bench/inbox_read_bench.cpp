// Reading large answers of the product server: the time and the peak memory of a child
// process per case (its ru_maxrss, the whole program's peak). Cases:
// - an account answer of 160,000 empty objects in one array, decoded as one value;
// - inbox answers of some 433 MB made of empty arrays, of empty objects, of small items, and
//   one honest full page (50 items of changes whose strings are all escaped), fed in 16 KiB
//   pieces to the inbox reader as the transfer hands them over, over as many reads as the
//   budget makes, each item read alone and dropped;
// - one item of 250 MiB of letters, and one of letters just under the item budget;
// - items of bytes the reading repairs (raw 0x01) beside the same items of letters: 16 MiB and
//   just under the budget, in a note's text and as the id, and an item over the budget whose id
//   is just under it; each pair's peaks are printed with their ratio.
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
#include <vector>

#include <fmt/format.h>

#include "native/account/api.hpp"
#include "native/sync/inbox_reader.hpp"
#include "native/sync/sync_pass.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zorvane::sync::InboxPageReader;

constexpr std::uint64_t kAnswerBytes = 433ull << 20;
constexpr std::size_t kPiece = 16 * 1024;

// Runs `work` in a child; prints its time, peak memory and summary line, and gives the peak in
// MiB.
double run_case(const char* name, const std::function<std::string()>& work) {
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
  const double peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf("%-44s peak %7.1f MiB%s\n", "", peak,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (child failed)");
  return peak;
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

// Feeds `count` copies of `byte` to the page in pieces; false when the read ended.
bool feed_bytes(InboxPageReader& page, std::uint64_t count, char byte) {
  const std::string piece(kPiece, byte);
  for (std::uint64_t left = count; left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, piece.size());
    if (!page.feed(std::string_view(piece).substr(0, n))) return false;
    left -= n;
  }
  return true;
}

// One item in one answer, made as it goes out (the bench holds no copy of it), taken by one
// read and read as the pass reads it: its tree, where its strings were repaired, its id as the
// log shows it and as the acknowledgement echoes it. Its id is `id` copies of `byte` ("big"
// when 0), its note's text `text` copies of `byte`.
std::string read_one_item(std::uint64_t text, std::uint64_t id = 0, char byte = 'a') {
  const std::uint64_t budget = zorvane::sync::InboxLimits{}.item_budget;
  InboxPageReader page(budget);
  bool going = page.feed(R"({"items":[{"id":")");
  going = going && (id == 0 ? page.feed("big") : feed_bytes(page, id, byte));
  going = going && page.feed(R"(","kind":"changes","body":{"changes":[{"t":"notes","body":")");
  going = going && feed_bytes(page, text, byte);
  if (going) page.feed(R"("}]}}]})");
  if (!page.finish() || page.items().size() != 1) return "unreadable";
  auto& held = page.items().front();
  if (!held.id) return "no id kept";
  std::string summary = "too large";
  if (!held.too_large) {
    std::vector<zorvane::base::JsonRepair> repairs;
    auto read =
        zorvane::sync::read_inbox_item(std::exchange(held.text, std::string()), budget, &repairs);
    if (!read) return "not read: " + read.error().message;
    summary = fmt::format("read, {} strings repaired", repairs.size());
  }
  const std::string shown = zorvane::sync::shown_id(*held.id);
  const std::string echoed = *held.id;
  return fmt::format("{}; id of {} bytes shown in {}, echoed in {}", summary, held.id->size(),
                     shown.size(), echoed.size());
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

  // Bytes that need repair beside letters: the same item, the same peak or near it.
  const std::uint64_t under = zorvane::sync::InboxLimits{}.item_budget - 4096;
  const std::uint64_t mib16 = 16ull << 20;
  const struct {
    const char* name;
    std::uint64_t text;
    std::uint64_t id;
  } pairs[] = {
      {"16 MiB in a note's text", mib16, 0},
      {"just under the budget in a note's text", under, 0},
      {"16 MiB as the id", 0, mib16},
      {"just under the budget as the id", 0, under},
      {"over the budget, its id just under it", 8192, under},
  };
  for (const auto& p : pairs) {
    const std::string letters = fmt::format("one item, {}: letters", p.name);
    const std::string repaired = fmt::format("one item, {}: raw 0x01", p.name);
    if (letters.find(only) == std::string::npos && repaired.find(only) == std::string::npos) {
      continue;
    }
    const double plain = run_case(letters.c_str(), [&] { return read_one_item(p.text, p.id); });
    const double odd =
        run_case(repaired.c_str(), [&] { return read_one_item(p.text, p.id, '\x01'); });
    std::printf("%-44s ratio %.2f\n", "", odd / plain);
  }
  return 0;
}
