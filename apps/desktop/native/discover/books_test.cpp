// The discovery commands against the fake archive and the fake product server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/crypto.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "native/core/state.hpp"
#include "native/discover/archive.hpp"
#include "native/discover/downloads.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/fake_archive.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait_until.hpp"

namespace zorvane::discover {
namespace {

namespace fs = std::filesystem;
using base::Json;
using base::OrderedJson;
using Kind = Outcome::Kind;
using test_support::FakeArchive;
using test_support::FakeProductServer;
using test_support::ScriptedResponse;
using Delivery = FakeArchive::Delivery;

// Sets a variable for as long as it lives, then puts the earlier value back.
class EnvVar {
 public:
  // Captures the old value before overwriting it, so the destructor can restore it.
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Unsets the variable when it did not exist before, rather than leaving it set to an empty
  // string.
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Not copyable, so two objects can never both restore the same variable.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Starts with a PDF header and pads with fill up to size, so bodies that differ in size or fill
// have different hashes; a size below the header's length cuts the header short.
std::string pdf_body(std::size_t size, char fill = 'x') {
  std::string body = "%PDF-1.4\n";
  body.resize(size, fill);
  return body;
}

// Collects each progress message as JSON text; the mutex is there because in the cancel test the
// command runs asynchronously while the test reads the list.
class Messages {
 public:
  MessageCallback callback() {
    return [this](std::string_view, const OrderedJson& m) {
      std::lock_guard lock(mutex_);
      list_.push_back(m.dump());
    };
  }
  // Returns a copy taken under the lock, so callers can inspect it while messages keep arriving.
  std::vector<std::string> list() const {
    std::lock_guard lock(mutex_);
    return list_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> list_;
};

class Discover : public ::testing::Test {
 protected:
  // Points the discovery code at the fake archive before the shell starts.
  void SetUp() override {
    set_test_archive_base(archive_.url());
    ASSERT_TRUE(shell_.setup().ok());
  }
  void TearDown() override { set_test_archive_base(""); }
  AppState& state() { return *shell_.app().state(); }
  Outcome call(std::string_view name, const Json& args, MessageCallback on_message = {}) {
    return shell_.invoke_wait(name, args.dump(), std::move(on_message));
  }
  // Adds a test failure when the outcome is not an error, then returns "kind: message" for
  // comparison.
  static std::string error_of(const Outcome& out) {
    EXPECT_EQ(out.kind, Kind::Error) << out.value.dump() << out.text;
    return out.value.value("kind", std::string()) + ": " +
           out.value.value("message", std::string());
  }
  // language defaults to JSON null, which the request reader accepts as absent.
  Outcome download(const std::string& id, const std::string& title, Json language = nullptr,
                   MessageCallback on_message = {}) {
    return call("download_book",
                Json{{"book", {{"id", id}, {"title", title}, {"language", language}}}},
                std::move(on_message));
  }
  // Columns by index: 0 file_name, 1 title, 2 source_url ("-" when null), 3 removed, 4
  // source_language ("-" when null), 5 file_path; a null Json means no such row.
  Json row(const std::string& id) {
    auto db = lock_db(state());
    auto stmt = (*db)->prepare(
        "SELECT file_name, title, source_url, removed, source_language, file_path FROM documents "
        "WHERE id = ?1");
    stmt->bind(1, id);
    auto r = stmt->query_one([](database::Statement& s) {
      return Json{s.column_text(0),
                  s.column_text(1),
                  s.column_optional_text(2).value_or("-"),
                  s.column_int64(3),
                  s.column_optional_text(4).value_or("-"),
                  s.column_text(5)};
    });
    return r && *r ? **r : Json();
  }
  void exec(const std::string& sql) {
    auto db = lock_db(state());
    ASSERT_TRUE((*db)->exec(sql));
  }
  // Lists leftover temporary ".part" files in the library directory.
  std::vector<fs::path> part_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state().library_dir, ec))
      if (e.path().extension() == ".part") out.push_back(e.path());
    return out;
  }
  // The declared size is the body's real length, so the size check never rejects these items.
  void add_item(const std::string& id, const std::string& name, std::string body,
                Delivery delivery = Delivery::Length) {
    archive_.set_item(
        id, Json{{{"name", name}, {"source", "original"}, {"size", std::to_string(body.size())}}});
    archive_.set_file(id, name, std::move(body), delivery);
  }

  test_support::XdgHome home_;
  test_support::LogCapture log_{"zorvane_lib=info"};
  FakeArchive archive_;
  FakeProductServer server_;
  // Members are built in declaration order, so the API variable holds the fake server's URL before
  // shell_ is constructed and is restored only after shell_ is gone.
  EnvVar api_base_{"ZORVANE_API", server_.url()};
  HeadlessShell shell_;
};

TEST_F(Discover, SearchPagesAndMarksBooksAlreadyInTheLibrary) {
  std::vector<Json> docs;
  // 35 results make a full page of 30 and a second page of 5.
  for (int i = 0; i < 35; ++i) docs.push_back({{"identifier", "book" + std::to_string(i)}});
  archive_.set_search_docs(docs);

  auto page1 =
      call("search_books", Json{{"search", {{"language", "de"}, {"languageName", "German"}}}});
  ASSERT_EQ(page1.kind, Kind::Ok) << page1.value.dump() << page1.text;
  EXPECT_EQ(page1.value["results"].size(), 30u);
  EXPECT_EQ(page1.value["total"], 35);
  EXPECT_EQ(page1.value["hasMore"], true);
  EXPECT_EQ(
      page1.value["results"][0].dump(),
      R"({"id":"book0","title":"book0","author":null,"year":null,"languages":[],"pages":null,)"
      R"("license":null,"sourceUrl":")" +
          archive_.url() + R"(/details/book0","documentId":null})");
  // A blank query is accepted and does not change paging.
  auto page2 = call("search_books", Json{{"search", {{"page", 2}, {"query", "  "}}}});
  ASSERT_EQ(page2.kind, Kind::Ok);
  EXPECT_EQ(page2.value["results"].size(), 5u);
  EXPECT_EQ(page2.value["results"][0]["id"], "book30");
  EXPECT_EQ(page2.value["hasMore"], false);
  // Only the first request's query is checked against the expected filter.
  const auto sent = archive_.requests_to("/advancedsearch.php");
  ASSERT_EQ(sent.size(), 2u);
  const auto pairs = FakeArchive::query_pairs(sent[0]);
  ASSERT_FALSE(pairs.empty());
  EXPECT_EQ(
      pairs[0].second,
      R"(mediatype:texts AND format:PDF AND language:("de" OR "ger" OR "deu" OR "german") AND )"
      R"(year:[1000 TO 1929] AND NOT imagecount:[0 TO 2] AND NOT collection:(inlibrary OR )"
      R"(printdisabled OR lendinglibrary))");

  // Downloaded copies: marked unless known to have two pages or fewer, removed, or gone.
  std::vector<std::string> ids;
  for (const char* id : {"book0", "book1", "book2", "book3", "book4"}) {
    // Sizes 100 to 104 give five different bodies and hashes, so no download matches an earlier
    // one.
    add_item(id, "f.pdf", pdf_body(100 + ids.size()));
    auto out = download(id, id);
    ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
    ids.push_back(out.value["id"]);
  }
  // One case for each rule: a large page count (marked), 2 pages (not marked), untouched (marked),
  // removed (not marked), and file deleted (not marked).
  exec("UPDATE documents SET page_count = 350 WHERE id = '" + ids[0] + "'");
  exec("UPDATE documents SET page_count = 2 WHERE id = '" + ids[1] + "'");
  exec("UPDATE documents SET removed = 1 WHERE id = '" + ids[3] + "'");
  fs::remove(row(ids[4])[5].get<std::string>());
  auto marked = call("search_books", Json{{"search", Json::object()}});
  ASSERT_EQ(marked.kind, Kind::Ok);
  std::vector<OrderedJson> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(marked.value["results"][i]["documentId"]);
  EXPECT_EQ(seen, (std::vector<OrderedJson>{ids[0], nullptr, ids[2], nullptr, nullptr}));

  // Failures carry the message the finder shows; a wrong argument is refused.
  archive_.answer_search_once(ScriptedResponse::text(503, "busy"));
  EXPECT_EQ(error_of(call("search_books", Json{{"search", Json::object()}})),
            "source: the Internet Archive couldn't search right now (503). Try again in a moment.");
  // A negative page is rejected while reading the arguments, before any search.
  auto refused = call("search_books", Json{{"search", {{"page", -1}}}});
  EXPECT_EQ(refused.kind, Kind::Refused);
}

TEST_F(Discover, DownloadBookRegistersWithProgressAndReopensTheSameCopy) {
  const std::string body = pdf_body(700'000);
  // The item lists an original file and a text PDF; the download is expected to take the original.
  archive_.set_item("faust", Json{{{"name", "Faust Part/One.pdf"}, {"source", "original"}},
                                  {{"name", "faust_text.pdf"}, {"format", "Text PDF"}}});
  // Chunked delivery sends no length, so the first progress message has a null total and only the
  // last one carries 700000.
  archive_.set_file("faust", "Faust Part/One.pdf", body, Delivery::Chunked);
  Messages messages;
  // The title gets trimmed and cut to 300 characters; "fr" is stored as the source language.
  auto out = download("faust", "  " + std::string(400, 'T') + " ", "fr", messages.callback());
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
  const std::string id = out.value["id"];
  const std::string hash = base::sha256_hex(body);
  EXPECT_EQ(out.value["fileHash"], hash);
  EXPECT_EQ(out.value["fileName"], "Faust Part/One.pdf");
  EXPECT_EQ(out.value["title"], std::string(300, 'T'));
  EXPECT_EQ(out.value["sourceLanguage"], "fr");
  // The archive's file name is the book's name only: the file is named by its hash.
  EXPECT_EQ(out.value["filePath"], (state().library_dir / (hash + ".pdf")).string());
  EXPECT_EQ(row(id)[2], archive_.url() + "/details/faust");
  const auto list = messages.list();
  // Four progress messages are expected for this 700000-byte body.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.front(), R"({"type":"progress","received":0,"total":null})");
  EXPECT_EQ(list.back(), R"({"type":"progress","received":700000,"total":700000})");
  EXPECT_TRUE(part_files().empty());
  EXPECT_EQ(log_.bodies().back(),
            "  INFO zorvane_lib::commands::discover: book downloaded document=\"" + id + "\"");

  // Again: the same copy, no second transfer; a language already set stays.
  exec("UPDATE documents SET removed = 1 WHERE id = '" + id + "'");
  auto again = download("faust", "Faust", "de");
  ASSERT_EQ(again.kind, Kind::Ok);
  EXPECT_EQ(again.value["id"], id);
  EXPECT_EQ(row(id)[3], 0);
  // Exactly one file request across both calls proves the second call made no transfer.
  EXPECT_EQ(archive_.requests_to("/download/").size(), 1u);

  // The item lookup failing: the removed copy comes back without an error.
  exec("UPDATE documents SET removed = 1 WHERE id = '" + id + "'");
  // With the metadata lookup failing, the existing copy is still returned and restored.
  archive_.http().on("GET", "/metadata/faust", ScriptedResponse::text(503, "down"));
  auto restored = download("faust", "Faust");
  ASSERT_EQ(restored.kind, Kind::Ok) << restored.value.dump();
  EXPECT_EQ(restored.value["id"], id);
  EXPECT_EQ(row(id)[3], 0);

  // The archive now names another file: downloaded anew, the old row retired.
  const std::string newer = pdf_body(1000, 'n');
  archive_.http().on(
      "GET", "/metadata/faust",
      ScriptedResponse::json(200, R"({"files":[{"name":"faust-2.pdf","source":"original"}]})"));
  // A redirect delivery must still lead to the new body.
  archive_.set_file("faust", "faust-2.pdf", newer, Delivery::Redirect);
  // A blank title falls back to the id, and an empty language is stored as null.
  auto changed = download("faust", "   ", "");
  ASSERT_EQ(changed.kind, Kind::Ok) << changed.value.dump();
  EXPECT_NE(changed.value["id"], id);
  EXPECT_EQ(changed.value["title"], "faust");
  EXPECT_EQ(changed.value["sourceLanguage"], nullptr);
  // The first row ends up removed while the new row stays active.
  EXPECT_EQ(row(id)[3], 1);
  EXPECT_EQ(row(changed.value["id"])[3], 0);
}

TEST_F(Discover, DownloadBookFailures) {
  struct Case {
    std::string id;
    std::string expected;
  };
  // The fake serves HTML under a .pdf name, so the content check must reject it.
  add_item("html", "page.pdf", "<!DOCTYPE html><html></html>");
  // 209715201 bytes is one byte over 200 MiB, so the item is rejected on its declared size.
  archive_.set_item("huge", Json{{{"name", "huge.pdf"}, {"size", "209715201"}}});
  archive_.set_item("nopdf", Json{{{"name", "book.epub"}}});
  archive_.set_item("gone", Json{{{"name", "gone.pdf"}}});
  const Case cases[] = {
      {std::string(201, 'a'), "not_found: Not found: book " + std::string(201, 'a')},
      {"a b", "not_found: Not found: book a b"},
      {"a/b", "not_found: Not found: book a/b"},
      {"html", "unsupported: That file isn't a PDF."},
      {"huge", "unsupported: This PDF is larger than 200 MB, the most the app downloads."},
      {"nopdf",
       "unsupported: This book has no PDF you can download; it may only be borrowable on "
       "127.0.0.1."},
      {"gone", "not_found: Not found: This book's PDF is no longer available."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(download(c.id, "t")), c.expected) << c.id;
  // No request for an invalid id, none for the PDF of an oversized item.
  EXPECT_EQ(archive_.requests_to("/metadata/").size(), 4u);
  EXPECT_EQ(archive_.requests_to("/download/huge").size(), 0u);
  EXPECT_TRUE(part_files().empty());
  // An empty map of active downloads means every failed attempt released its slot.
  EXPECT_TRUE((*state().downloads.lock())->empty());
  EXPECT_EQ(log_.bodies().back(),
            "  WARN zorvane_lib::commands::discover: book download failed kind=\"not_found\"");
  // A book without a title is refused when the arguments are read.
  auto refused = call("download_book", Json{{"book", {{"id", "x"}}}});
  EXPECT_EQ(refused.kind, Kind::Refused);
}

TEST_F(Discover, CancelAndASecondDownloadOfTheSameBook) {
  // Stall delivery holds the file back until the test releases it, so the first download stays in
  // progress.
  add_item("slow", "slow.pdf", pdf_body(300'000), Delivery::Stall);
  Messages messages;
  // invoke returns a future, so this call does not wait for the download to finish.
  auto first =
      shell_.invoke("download_book", Json{{"book", {{"id", "slow"}, {"title", "Slow"}}}}.dump(),
                    messages.callback());
  // The first progress message shows the slot is claimed, so the duplicate below must be refused.
  EXPECT_TRUE(test_support::wait_until([&] { return !messages.list().empty(); }))
      << "no progress from the first download";
  EXPECT_EQ(error_of(download("slow", "Slow")), "unsupported: This book is already downloading.");
  ASSERT_EQ(call("cancel_book_download", Json{{"id", "slow"}}).kind, Kind::Ok);
  // Releasing the stalled transfer lets it notice the cancel and finish with an error.
  archive_.http().release();
  const Outcome out = first.get();
  EXPECT_EQ(error_of(out), "cancelled: Download cancelled.");
  EXPECT_TRUE(part_files().empty());
  EXPECT_TRUE((*state().downloads.lock())->empty());
  EXPECT_EQ(log_.bodies().back(),
            "  WARN zorvane_lib::commands::discover: book download failed kind=\"cancelled\"");
  // Cancelling an id with no running download still succeeds and returns null.
  auto nobody = call("cancel_book_download", Json{{"id", "nobody"}});
  ASSERT_EQ(nobody.kind, Kind::Ok);
  EXPECT_EQ(nobody.value, nullptr);
}

TEST_F(Discover, StarterBooks) {
  const std::string body = pdf_body(5000, 's');
  const std::string hash = base::sha256_hex(body);
  server_.add_starter_book("0f3a-77", body);
  // Served bytes that do not match the hash the client sends, to test the mismatch path.
  server_.add_starter_book("bad-1", pdf_body(5000, 'b'));
  auto starter = [&](const std::string& id, const std::string& sha, const std::string& title,
                     const std::string& language = "de") {
    return call(
        "download_starter_book",
        Json{{"book", {{"id", id}, {"language", language}, {"title", title}, {"sha256", sha}}}});
  };
  EXPECT_EQ(error_of(starter("bad-1", hash, "Bad")),
            "source: The book didn't download properly. Try again.");
  EXPECT_TRUE(part_files().empty());
  EXPECT_EQ(log_.bodies().back(),
            "  WARN zorvane_lib::commands::discover: starter book download failed kind=\"source\"");
  // "g00d" and a 65-character id fail the starter id check; "abc" passes it but the server has no
  // such book.
  EXPECT_EQ(error_of(starter("g00d", hash, "x")), "not_found: Not found: starter book g00d");
  EXPECT_EQ(error_of(starter(std::string(65, 'a'), hash, "x")),
            "not_found: Not found: starter book " + std::string(65, 'a'));
  EXPECT_EQ(error_of(starter("abc", hash, "x")),
            "not_found: Not found: This book's PDF is no longer available.");

  // The hash arrives padded and with a newline, the title is whitespace only and the language is
  // blank; the expected defaults are "Starter book" and a null language.
  auto out = starter("0f3a-77", " " + base::text::to_lower_ascii(hash) + "\n", " \t ", "  ");
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
  EXPECT_EQ(out.value["title"], "Starter book");
  EXPECT_EQ(out.value["fileName"], "Starter book.pdf");
  EXPECT_EQ(out.value["sourceLanguage"], nullptr);
  EXPECT_EQ(row(out.value["id"])[2], "zorvane:starter-book/0f3a-77");
  const auto starter_requests = server_.requests_to("/v1/starter-books/0f3a-77.pdf");
  ASSERT_EQ(starter_requests.size(), 1u);
  // The starter file request carries neither an authorization nor an app-version header.
  EXPECT_FALSE(starter_requests[0].header("authorization"));
  EXPECT_FALSE(starter_requests[0].header("x-app-version"));

  // By hash (any letter case), restored when removed, without a request.
  std::string upper = hash;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Every row is marked removed, and the repeat call uses an uppercase hash and a different title.
  exec("UPDATE documents SET removed = 1");
  auto again = starter("0f3a-77", upper, "Other");
  ASSERT_EQ(again.kind, Kind::Ok);
  EXPECT_EQ(again.value["id"], out.value["id"]);
  EXPECT_EQ(row(out.value["id"])[3], 0);
  // The count is still one, so the copy was found by hash without a new request.
  EXPECT_EQ(server_.requests_to("/v1/starter-books/0f3a-77.pdf").size(), 1u);
}

TEST_F(Discover, LanguagePacksFreshStoredAndOffline) {
  // Unreachable with nothing kept: an empty offline list.
  {
    // Port 1 on loopback is used as an unreachable server; with nothing stored, the result is an
    // empty list marked offline.
    EnvVar offline("ZORVANE_API", "http://127.0.0.1:1");
    auto out = call("list_language_packs", Json::object());
    ASSERT_EQ(out.kind, Kind::Ok);
    EXPECT_EQ(out.value.dump(), R"({"packs":[],"offline":true})");
  }
  const std::string body = pdf_body(3000, 'p');
  const std::string hash = base::sha256_hex(body);
  std::string upper = hash;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The expected output below shows that fields are trimmed, the uppercase hash is lowercased, and
  // a book is dropped for the "expert" level, a short hash or "zz"; the blank-language pack is
  // dropped too. A firstPage of 0 becomes 1, 250000 becomes 100000, a size of -5 becomes 0, and a
  // server-sent documentId gives way to null.
  server_.set_packs(Json::parse(R"({"packs":[
    {"language":" de ","variety":"Hochdeutsch","tips":[{"title":" Tip "},{"body":""}],"books":[
      {"id":"a1","level":"beginner","title":" Der Hase ","sha256":")" +
                                upper + R"(","firstPage":0,"size":3000,"documentId":"x"},
      {"id":"a2","level":"expert","title":"Bad level","sha256":")" +
                                hash + R"("},
      {"id":"a3","level":"advanced","title":"Short hash","sha256":")" +
                                hash.substr(1) + R"("},
      {"id":"a4","level":"intermediate","title":"Far","sha256":")" +
                                hash + R"(","firstPage":250000,"size":-5}]},
    {"language":"fr","books":[{"id":"b1","level":"beginner","title":"x","sha256":"zz"}]},
    {"language":"  ","books":[{"id":"c1","level":"beginner","title":"x","sha256":")" +
                                hash + R"("}]}
  ]})"));
  auto fresh = call("list_language_packs", Json::object());
  ASSERT_EQ(fresh.kind, Kind::Ok) << fresh.value.dump();
  EXPECT_EQ(fresh.value.dump(),
            R"({"packs":[{"language":"de","name":"de","variety":"Hochdeutsch","tagline":"",)"
            R"("tips":[{"title":"Tip","body":""}],"books":[)"
            R"({"id":"a1","language":"de","level":"beginner","title":"Der Hase","titleEn":"",)"
            R"("author":"","license":"","firstPage":1,"sha256":")" +
                hash +
                R"(","size":3000,"documentId":null},)"
                R"({"id":"a4","language":"de","level":"intermediate","title":"Far","titleEn":"",)"
                R"("author":"","license":"","firstPage":100000,"sha256":")" +
                hash +
                R"(","size":0,"documentId":null}]}],)"
                R"("offline":false})");
  const auto sent = server_.requests_to("/v1/packs");
  ASSERT_EQ(sent.size(), 1u);
  // The pack request carries the app version but no authorization header.
  EXPECT_EQ(sent[0].header("x-app-version"), base::kVersion);
  EXPECT_FALSE(sent[0].header("authorization"));

  // The starter book in the library: marked; then the server fails and the kept copy answers.
  server_.add_starter_book("a1", body);
  auto book = call(
      "download_starter_book",
      Json{{"book", {{"id", "a1"}, {"language", "de"}, {"title", "Der Hase"}, {"sha256", hash}}}});
  ASSERT_EQ(book.kind, Kind::Ok) << book.value.dump();
  server_.answer_once("GET", "/v1/packs", ScriptedResponse::text(503, "down"));
  auto kept = call("list_language_packs", Json::object());
  ASSERT_EQ(kept.kind, Kind::Ok);
  EXPECT_EQ(kept.value["offline"], true);
  // a1 and a4 share a hash, so both are marked with the same downloaded document.
  EXPECT_EQ(kept.value["packs"][0]["books"][0]["documentId"], book.value["id"]);
  EXPECT_EQ(kept.value["packs"][0]["books"][1]["documentId"], book.value["id"]);
  // An answer nested past the bounds every server answer is read within is unreadable: the kept
  // copy stands.
  for (const std::size_t depth : {33u, 1u << 20}) {
    server_.answer_once(
        "GET", "/v1/packs",
        ScriptedResponse::json(200, std::string(depth, '[') + std::string(depth, ']')));
    EXPECT_EQ(call("list_language_packs", Json::object()).value, kept.value) << depth;
  }

  // A removed copy is not offered; an empty answer replaces the kept copy.
  exec("UPDATE documents SET removed = 1");
  // An empty object is a valid answer and replaces the stored copy, even though it holds no packs.
  server_.set_packs(Json::object());
  auto empty = call("list_language_packs", Json::object());
  EXPECT_EQ(empty.value.dump(), R"({"packs":[],"offline":false})");
  // Text that is not JSON, with nothing useful stored, gives an empty list marked offline.
  server_.answer_once("GET", "/v1/packs", ScriptedResponse::text(200, "not json"));
  auto after = call("list_language_packs", Json::object());
  EXPECT_EQ(after.value.dump(), R"({"packs":[],"offline":true})");
}

TEST_F(Discover, CoverCommandAnswersNullForEveryFailure) {
  archive_.set_cover("item", "image/png", "abc");
  auto out = call("book_cover", Json{{"id", "item"}});
  ASSERT_EQ(out.kind, Kind::Ok);
  // The cover comes back as a base64 data URL built from the content type and bytes.
  EXPECT_EQ(out.value, "data:image/png;base64,YWJj");
  // A missing item and a malformed id both give null instead of an error.
  for (const char* id : {"missing", "a b"}) {
    auto none = call("book_cover", Json{{"id", id}});
    ASSERT_EQ(none.kind, Kind::Ok);
    EXPECT_EQ(none.value, nullptr);
  }
  // The same item with the archive unreachable also gives null.
  set_test_archive_base("http://127.0.0.1:1");
  auto unreachable = call("book_cover", Json{{"id", "item"}});
  ASSERT_EQ(unreachable.kind, Kind::Ok);
  EXPECT_EQ(unreachable.value, nullptr);
}

}  // namespace
}  // namespace zorvane::discover
