/*
 * Tests the Internet Archive client against fixed inputs and a local fake archive. The pure
 * helpers (query building, escaping, doc reading, answer reading, PDF choice) are checked through
 * case tables that trace each input to its exact output. The request tests then script the fake's
 * answers and check what the fake received, along with the user-facing error kind, retry flag and
 * message text. Failures that reach the user are compared as whole sentences, so any change to
 * their wording must be made here as well.
 */
#include "native/discover/archive.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/version.hpp"
#include "tests/support/fake_archive.hpp"

namespace zorvane::discover {
namespace {

using base::Json;
using test_support::FakeArchive;
using test_support::ScriptedResponse;

// Every search query ends with this text, after any language, page-count and word clauses, so each
// Clauses case only spells out the part in between.
constexpr std::string_view kTail =
    "year:[1000 TO 1929] AND NOT imagecount:[0 TO 2] AND NOT collection:(inlibrary OR "
    "printdisabled OR lendinglibrary)";

// Only the language fields are set; the query, page bounds and page number keep their defaults, so
// with a non-empty code the language clause is the only optional part of the query.
BookSearch with_language(std::optional<std::string> language, std::optional<std::string> name) {
  BookSearch s;
  s.language = std::move(language);
  s.language_name = std::move(name);
  return s;
}

// Clause order is language, then imagecount, then the words. The words are lowercased and escaped,
// and a colon becomes \:. With name "Farsi" there are four terms, but with "farsi" there are five,
// so a name given in lowercase is kept even when it repeats a term.
TEST(ArchiveSearchQuery, Clauses) {
  struct Case {
    BookSearch search;
    std::string middle;  // between "format:PDF AND " and the fixed tail
  };
  BookSearch fa = with_language("fa", "Farsi");
  fa.query = "Hafez: Divan";
  fa.min_pages = 201;
  BookSearch words;
  words.query = "a+b (c)";
  BookSearch capitals;
  capitals.query = "  \u00C9MILE ";
  BookSearch blank;
  blank.query = " \t ";
  blank.language_name = "English";  // ignored without a language
  BookSearch upto;
  upto.max_pages = 49;
  BookSearch crossed;
  crossed.min_pages = 300;
  crossed.max_pages = 10;
  // An uppercase code such as "EN" gets only itself and the name. Quotes are dropped from the
  // name, and "bn" still gains "bangla" with no name given. An empty code or a blank query adds no
  // clause, and crossed bounds such as 300 and 10 are sent as given.
  const Case cases[] = {
      {with_language("en", "English"), R"(language:("en" OR "eng" OR "english") AND )"},
      {fa,
       R"(language:("fa" OR "per" OR "fas" OR "farsi") AND imagecount:[201 TO *] AND (hafez\: divan) AND )"},
      {with_language("fa", "farsi"),
       R"(language:("fa" OR "per" OR "fas" OR "farsi" OR "farsi") AND )"},
      {with_language("xx", "Xx"), R"(language:("xx" OR "xx") AND )"},
      {with_language("EN", "English"), R"(language:("en" OR "english") AND )"},
      {with_language("de", "Say \"hi\""), R"(language:("de" OR "ger" OR "deu" OR "say hi") AND )"},
      {with_language("bn", std::nullopt), R"(language:("bn" OR "ben" OR "bangla") AND )"},
      {with_language("", "Any"), ""},
      {words, R"((a\+b \(c\)) AND )"},
      {capitals, "(\u00E9mile) AND "},
      {blank, ""},
      {upto, "imagecount:[* TO 49] AND "},
      {crossed, "imagecount:[300 TO 10] AND "},
  };
  // The streamed middle text identifies which case failed, since every expected string shares the
  // same prefix and tail.
  for (const auto& c : cases) {
    EXPECT_EQ(archive_search_query(c.search),
              "mediatype:texts AND format:PDF AND " + c.middle + std::string(kTail))
        << c.middle;
  }
}

// Outer spaces are trimmed while the inner space stays. Each special character gains one
// backslash, so the backslash itself becomes two.
TEST(ArchiveSearchQuery, EscapesEverySpecialCharacter) {
  EXPECT_EQ(escape_archive_query(" +-&|!(){}[]^\"~*?:\\/ x "),
            R"(\+\-\&\|\!\(\)\{\}\[\]\^\"\~\*\?\:\\\/ x)");
}

// A page of 0 is sent as page=1, and rows is kSearchPageSize. With no words the query goes
// straight from format:PDF to the year range. The field list must be sent in this order, each as
// an encoded fl[] pair.
TEST(ArchiveSearchQuery, SortOnlyWithoutWordsAndPageAtLeastOne) {
  BookSearch s;
  s.page = 0;
  std::string params = archive_search_params(s);
  EXPECT_NE(params.find("&sort%5B%5D=downloads+desc&rows=30&page=1&output=json"), std::string::npos)
      << params;
  EXPECT_TRUE(
      params.starts_with("q=mediatype%3Atexts+AND+format%3APDF+AND+year%3A%5B1000+TO+1929%5D"))
      << params;
  EXPECT_NE(
      params.find("&fl%5B%5D=identifier&fl%5B%5D=title&fl%5B%5D=creator&fl%5B%5D=year&fl%5B%5D="
                  "date&fl%5B%5D=language&fl%5B%5D=imagecount&fl%5B%5D=licenseurl&fl%5B%5D="
                  "possible-copyright-status&"),
      std::string::npos);
  // Once words are present the downloads sort is left out entirely, and the page is passed through
  // as 3.
  s.query = "dickens";
  s.page = 3;
  params = archive_search_params(s);
  EXPECT_EQ(params.find("sort"), std::string::npos);
  EXPECT_NE(params.find("&rows=30&page=3&output=json"), std::string::npos);
}

// Each kept doc is compared as its JSON output. For example, sourceUrl is the base plus /details/
// plus the id, and documentId is always null at this stage.
TEST(ReadArchiveDoc, Fields) {
  struct Case {
    const char* doc;
    const char* expected;  // BookResult as JSON, or "" when dropped
  };
  auto as_json = [](const BookResult& r) {
    BookSearchResults results;
    results.results.push_back(r);
    return book_search_results_to_json(results)["results"][0].dump();
  };
  // Titles are trimmed, and a missing title falls back to the id. The year comes from the first
  // four characters of a date, though "18" is kept whole. "312.0", "4294967296" and a true creator
  // give null, while "+7" gives 7. An identifier array yields its first non-blank entry, and
  // language entries that are null or blank are skipped.
  const Case cases[] = {
      {R"({"identifier":"a_b-c.1","title":" Faust ","creator":"Goethe","year":1887,)"
       R"("language":["ger","eng"],"imagecount":"312","licenseurl":"http://creativecommons.org/publicdomain/mark/1.0/"})",
       R"({"id":"a_b-c.1","title":"Faust","author":"Goethe","year":"1887","languages":["ger","eng"],)"
       R"("pages":312,"license":"Public domain","sourceUrl":"B/details/a_b-c.1","documentId":null})"},
      {R"({"identifier":12345,"date":"1887-05-01","language":"eng","imagecount":312,)"
       R"("licenseurl":"https://creativecommons.org/licenses/by/4.0/"})",
       R"({"id":"12345","title":"12345","author":null,"year":"1887","languages":["eng"],"pages":312,)"
       R"("license":"Creative Commons","sourceUrl":"B/details/12345","documentId":null})"},
      {R"({"identifier":"x","date":"18","imagecount":"312.0","possible-copyright-status":"NOT_IN_COPYRIGHT"})",
       R"({"id":"x","title":"x","author":null,"year":"18","languages":[],"pages":null,)"
       R"("license":"Public domain","sourceUrl":"B/details/x","documentId":null})"},
      {R"({"identifier":["  ", "y"],"imagecount":"4294967296","possible-copyright-status":"not_in_copyright",)"
       R"("title":[[null, "Nested"]],"creator":true})",
       R"({"id":"y","title":"Nested","author":null,"year":null,"languages":[],"pages":null,)"
       R"("license":null,"sourceUrl":"B/details/y","documentId":null})"},
      {R"({"identifier":"z","imagecount":"+7","language":[1, null, " "]})",
       R"({"id":"z","title":"z","author":null,"year":null,"languages":["1"],"pages":7,)"
       R"("license":null,"sourceUrl":"B/details/z","documentId":null})"},
      {R"({"identifier":"has space"})", ""},
      {R"({"identifier":"a/b"})", ""},
      {R"({"title":"no id"})", ""},
      {R"(["not", "an object"])", ""},
  };
  for (const auto& c : cases) {
    auto r = read_archive_doc(Json::parse(c.doc), "B");
    if (*c.expected == '\0') {
      EXPECT_FALSE(r) << c.doc;
    } else {
      ASSERT_TRUE(r) << c.doc;
      EXPECT_EQ(as_json(*r), c.expected);
    }
  }
  // Identifier length is capped at 200 characters: 200 is kept and 201 is dropped.
  EXPECT_FALSE(read_archive_doc(Json{{"identifier", std::string(201, 'a')}}, "B"));
  EXPECT_TRUE(read_archive_doc(Json{{"identifier", std::string(200, 'a')}}, "B"));
}

// has_more compares the page's reach with numFound. For page 1 of 31 found, 30 is less than 31, so
// it is true; for page 2, 60 is not. A negative or fractional numFound gives a total of 0. Docs
// that are not an array, an error object or a top-level array still succeed, only empty.
TEST(ReadSearchAnswer, TotalsAndShapes) {
  struct Case {
    const char* body;
    std::uint32_t page;
    std::uint64_t total;
    bool has_more;
    std::size_t results;
  };
  // In the first case the doc "b c" is dropped, but has_more still follows numFound rather than
  // the number of docs kept.
  const Case cases[] = {
      {R"({"response":{"numFound":31,"docs":[{"identifier":"a"},{"identifier":"b c"}]}})", 1, 31,
       true, 1},
      {R"({"response":{"numFound":31,"docs":[]}})", 2, 31, false, 0},
      {R"({"response":{"numFound":30,"docs":[]}})", 0, 30, false, 0},
      {R"({"response":{"numFound":-3,"docs":[]}})", 1, 0, false, 0},
      {R"({"response":{"numFound":40.5}})", 1, 0, false, 0},
      {R"({"response":{"docs":{"identifier":"a"}}})", 1, 0, false, 0},
      {R"({"error":"busy"})", 1, 0, false, 0},
      {R"([1,2])", 1, 0, false, 0},
  };
  for (const auto& c : cases) {
    auto r = read_search_answer(c.body, c.page, "B");
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->total, c.total) << c.body;
    EXPECT_EQ(r->has_more, c.has_more) << c.body;
    EXPECT_EQ(r->results.size(), c.results) << c.body;
  }
  // Only a body that is not JSON fails, and it fails with the retryable bad-answer message.
  auto bad = read_search_answer("<html>", 1, "B");
  ASSERT_FALSE(bad);
  EXPECT_EQ(app_error_message(bad.error()),
            "the Internet Archive didn't answer properly. Try again in a moment.");
}

// Builds one metadata file entry; extra must be a JSON object, and the name overwrites any name
// inside it.
Json file(std::string name, std::string extra = "{}") {
  Json f = Json::parse(extra);
  f["name"] = std::move(name);
  return f;
}

TEST(ChooseArchivePdf, RankSizeAndName) {
  struct Case {
    Json files;
    std::string chosen;  // "" when no PDF
  };
  // An original file beats a smaller Text PDF, and Text PDF beats Image Container PDF. A name
  // ending in _bw loses to the plain one. In the three three-file cases the sizes stay the same
  // while the names change, and each pick is the earliest name. Book.pdf losing to appendix.pdf
  // shows the name order is not plain byte order.
  const Case cases[] = {
      {Json{file("book.pdf", R"({"source":"original","size":"9000000"})"),
            file("book_text.pdf", R"({"format":"Text PDF","size":"2000000"})")},
       "book.pdf"},
      {Json{file("book.pdf", R"({"format":"Image Container PDF"})"),
            file("book_text.pdf", R"({"format":"Text PDF"})")},
       "book_text.pdf"},
      {Json{file("book_bw.pdf"), file("book.pdf")}, "book.pdf"},
      {Json{file("c.pdf", R"({"size":"1500000"})"), file("b.pdf", R"({"size":"2000000"})"),
            file("a.pdf", R"({"size":"10000000"})")},
       "a.pdf"},
      {Json{file("z.pdf", R"({"size":"1500000"})"), file("y.pdf", R"({"size":"2000000"})"),
            file("a.pdf", R"({"size":"10000000"})")},
       "a.pdf"},
      {Json{file("z.pdf", R"({"size":"1500000"})"), file("b.pdf", R"({"size":"2000000"})"),
            file("x.pdf", R"({"size":"10000000"})")},
       "b.pdf"},
      {Json{file("Book.pdf"), file("appendix.pdf")}, "appendix.pdf"},
      {Json{file("a.pdf"), file("b.pdf", R"({"size":"5000"})")}, "b.pdf"},
      {Json{file("a.pdf", R"({"size":"1.5e6"})"), file("b.pdf", R"({"size":"-1"})")}, "a.pdf"},
      {Json{file("SCAN.PDF"), file("book.pdf.zip"), file("book.epub")}, "SCAN.PDF"},
      {Json{file("secret.pdf", R"({"source":"original","private":"true"})"), file("open.pdf")},
       "open.pdf"},
      {Json{file("kept.pdf", R"({"source":"original","private":"false"})"), file("a.pdf")},
       "kept.pdf"},
      {Json::array({file("x.pdf", R"({"private":true})")}), "x.pdf"},
      {Json{file("only.pdf", R"({"private":"true"})"), file("book.epub")}, ""},
      {Json::array(), ""},
  };
  for (const auto& c : cases) {
    auto r = choose_archive_pdf(Json{{"files", c.files}}, "https://archive.example", "item");
    if (c.chosen.empty()) {
      ASSERT_FALSE(r) << c.files.dump();
      EXPECT_EQ(app_error_kind(r.error()), "unsupported");
      // The failure names the host taken from the base address, with its scheme removed.
      EXPECT_EQ(app_error_message(r.error()),
                "This book has no PDF you can download; it may only be borrowable on "
                "archive.example.");
    } else {
      ASSERT_TRUE(r) << c.files.dump();
      EXPECT_EQ(r->name, c.chosen) << c.files.dump();
    }
  }
  EXPECT_FALSE(choose_archive_pdf(Json::object(), "https://a.example", "item"));
}

// The trailing slash of the base is not doubled. The file name becomes one percent-encoded
// segment, so its slash, %, ?, #, backslash and UTF-8 bytes are all encoded, and "+12" reads as a
// size of 12.
TEST(ChooseArchivePdf, UrlKeepsEachSegmentWhole) {
  auto r = choose_archive_pdf(
      Json{{"files", Json::array({file("My Book/\u00E9%?#\\.pdf",
                                       R"({"source":"original","size":"+12"})")})}},
      "https://archive.example/", "it.em");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->url, "https://archive.example/download/it.em/My%20Book%2F%C3%A9%25%3F%23%5C.pdf");
  EXPECT_EQ(r->size, 12u);
  EXPECT_EQ(r->name, "My Book/\u00E9%?#\\.pdf");
}

// Each test gets a fresh fake archive and a client that sends the program's user agent.
class ArchiveRequests : public ::testing::Test {
 protected:
  FakeArchive archive_;
  base::http::Client client_{std::string(base::kUserAgent)};
};

// The three scripted answers are used in order, one per loop turn. A bad status shows its code in
// the message, while an HTML body and a cut-off JSON body both give the bad-answer text. All three
// are retryable source errors.
TEST_F(ArchiveRequests, SearchStatusAndTransportFailures) {
  archive_.answer_search_once(ScriptedResponse::text(503, "busy"));
  archive_.answer_search_once(ScriptedResponse::text(200, "<html>hello</html>", "text/html"));
  archive_.answer_search_once(
      ScriptedResponse::json(200, R"({"response":{"numFound":5,)").close_early());
  const std::string expected[] = {
      "the Internet Archive couldn't search right now (503). Try again in a moment.",
      "the Internet Archive didn't answer properly. Try again in a moment.",
      "the Internet Archive didn't answer properly. Try again in a moment.",
  };
  for (const auto& message : expected) {
    auto r = fetch_archive_search(client_, archive_.url(), BookSearch{});
    ASSERT_FALSE(r);
    EXPECT_EQ(app_error_kind(r.error()), "source");
    EXPECT_TRUE(app_error_retryable(r.error()));
    EXPECT_EQ(app_error_message(r.error()), message);
  }
  // Port 1 on the loopback address refuses the connection, which gives the can't-reach message.
  // The fake's count of 3 confirms that this request never reached it.
  auto offline = fetch_archive_search(client_, "http://127.0.0.1:1", BookSearch{});
  ASSERT_FALSE(offline);
  EXPECT_EQ(app_error_message(offline.error()),
            "Can't reach the Internet Archive. Check your connection and try again.");
  const auto sent = archive_.requests_to("/advancedsearch.php");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(sent[0].header("authorization"));
}

TEST_F(ArchiveRequests, ItemPdf) {
  archive_.set_item("item",
                    Json::array({file("item.pdf", R"({"source":"original","size":"2048"})")}));
  auto pdf = fetch_archive_item_pdf(archive_.url(), "item", client_);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->url, archive_.url() + "/download/item/item.pdf");
  EXPECT_EQ(pdf->size, 2048u);

  // An identifier that fails the identifier check is rejected before any request is made, as the
  // single metadata request shows.
  auto bad_id = fetch_archive_item_pdf(archive_.url(), "has space", client_);
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(app_error_message(bad_id.error()), "Not found: book has space");
  EXPECT_EQ(archive_.requests_to("/metadata/").size(), 1u);

  auto none = fetch_archive_item_pdf(archive_.url(), "unknown", client_);
  ASSERT_FALSE(none);
  EXPECT_EQ(app_error_message(none.error()),
            "This book has no PDF you can download; it may only be borrowable on 127.0.0.1.");

  // A failing metadata status gives the bad-answer text, not the search's status message.
  archive_.http().on("GET", "/metadata/down", ScriptedResponse::text(500, "oops"));
  auto down = fetch_archive_item_pdf(archive_.url(), "down", client_);
  ASSERT_FALSE(down);
  EXPECT_EQ(app_error_message(down.error()),
            "the Internet Archive didn't answer properly. Try again in a moment.");
}

TEST_F(ArchiveRequests, Covers) {
  struct Case {
    std::string id;
    std::string type;
    std::string body;
    std::optional<std::string> expected;
  };
  // The type must begin with lowercase image/, and anything after ';' is dropped. An empty body
  // still yields a data URL, and exactly kMaxCoverBytes is accepted while one byte more gives
  // none.
  const Case cases[] = {
      {"jpeg", "image/jpeg; charset=UTF-8", "abc", "data:image/jpeg;base64,YWJj"},
      {"four", "image/png", "abcd", "data:image/png;base64,YWJjZA=="},
      {"bare", "image/", "abc", "data:image/;base64,YWJj"},
      {"empty", "image/gif", "", "data:image/gif;base64,"},
      {"caps", "Image/JPEG", "abc", std::nullopt},
      {"html", "text/html", "abc", std::nullopt},
      {"limit", "image/png", std::string(kMaxCoverBytes, 'x'), std::string()},
      {"over", "image/png", std::string(kMaxCoverBytes + 1, 'x'), std::nullopt},
  };
  for (const auto& c : cases) archive_.set_cover(c.id, c.type, c.body);
  archive_.http().on("GET", "/services/img/gone", ScriptedResponse::text(404, "abc", "image/png"));
  for (const auto& c : cases) {
    auto r = read_archive_cover(archive_.url(), c.id, client_);
    ASSERT_TRUE(r) << c.id;
    // An expected empty string marks the large case, which is checked only by prefix: "xxx"
    // encodes to eHh4.
    if (c.expected && c.expected->empty()) {
      ASSERT_TRUE(*r) << c.id;
      EXPECT_TRUE((*r)->starts_with("data:image/png;base64,eHh4")) << c.id;
    } else {
      EXPECT_EQ(*r, c.expected) << c.id;
    }
  }
  // A 404 or an invalid identifier gives none rather than an error, and the invalid identifier
  // makes no request at all. Only an unreachable host makes read_archive_cover fail.
  auto gone = read_archive_cover(archive_.url(), "gone", client_);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  const std::size_t before = archive_.http().request_count();
  auto invalid = read_archive_cover(archive_.url(), "a b", client_);
  ASSERT_TRUE(invalid);
  EXPECT_FALSE(*invalid);
  EXPECT_EQ(archive_.http().request_count(), before);
  EXPECT_FALSE(read_archive_cover("http://127.0.0.1:1", "x", client_));
}

}  // namespace
}  // namespace zorvane::discover
