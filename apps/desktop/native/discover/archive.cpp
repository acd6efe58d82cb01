/*
 * Builds search queries and requests for an online book archive, and reads its JSON answers into
 * book results, a chosen PDF file and a cover data URL. fetch_archive_search form-encodes the
 * query into an advancedsearch request, and read_search_answer turns each doc into a BookResult
 * through read_archive_doc. fetch_archive_item_pdf reads an item's metadata and lets
 * choose_archive_pdf rank its files. read_archive_cover fetches an image and inlines it as base64.
 * A mutex-guarded test base, when set, replaces kArchiveBase for callers of archive_base_url.
 */
#include "native/discover/archive.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/crypto.hpp"
#include "base/json_values.hpp"
#include "base/record_reader.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "native/documents/download.hpp"

namespace zorvane::discover {

namespace {

using base::Json;
using base::json_member;
using base::OrderedJson;
namespace text = base::text;

// Every archive request gets this timeout through archive_get.
constexpr auto kArchiveTimeout = std::chrono::seconds(30);
// Search pages and item metadata: the metadata of an item with thousands of files runs to a
// few megabytes.
constexpr std::uint64_t kMaxArchiveAnswer = 32ull << 20;

// Rows with fewer than four codes leave the remaining slots as empty views, which
// archive_search_query skips.
struct LanguageRow {
  std::string_view key;
  std::array<std::string_view, 4> values;
};

// The archive's "language" values for each language key, in the order they are tried.
constexpr LanguageRow kArchiveLanguageCodes[] = {
    {"af", {"afr"}},
    {"am", {"amh"}},
    {"ar", {"ara"}},
    {"az", {"aze"}},
    {"be", {"bel"}},
    {"bg", {"bul"}},
    {"bn", {"ben", "Bangla"}},
    {"bo", {"tib", "bod"}},
    {"bs", {"bos"}},
    {"ca", {"cat"}},
    {"ckb", {"Sorani"}},
    {"cs", {"cze", "ces"}},
    {"cy", {"wel", "cym"}},
    {"da", {"dan"}},
    {"de", {"ger", "deu"}},
    {"dv", {"div"}},
    {"el", {"gre", "ell"}},
    {"en", {"eng"}},
    {"eo", {"epo"}},
    {"es", {"spa"}},
    {"et", {"est"}},
    {"eu", {"baq", "eus"}},
    {"fa", {"per", "fas", "Farsi"}},
    {"fi", {"fin"}},
    {"fil", {"Tagalog"}},
    {"fo", {"fao"}},
    {"fr", {"fre", "fra"}},
    {"ga", {"gle"}},
    {"gl", {"glg"}},
    {"gu", {"guj"}},
    {"ha", {"hau"}},
    {"he", {"heb"}},
    {"hi", {"hin"}},
    {"hr", {"hrv"}},
    {"hu", {"hun"}},
    {"hy", {"arm", "hye"}},
    {"id", {"ind"}},
    {"ig", {"ibo"}},
    {"is", {"ice", "isl"}},
    {"it", {"ita"}},
    {"ja", {"jpn"}},
    {"jv", {"jav"}},
    {"ka", {"geo", "kat"}},
    {"kk", {"kaz"}},
    {"km", {"khm"}},
    {"kn", {"kan"}},
    {"ko", {"kor"}},
    {"ks", {"kas"}},
    {"ku", {"kur"}},
    {"ky", {"kir"}},
    {"la", {"lat"}},
    {"lb", {"ltz"}},
    {"lo", {"lao"}},
    {"lt", {"lit"}},
    {"lv", {"lav"}},
    {"mg", {"mlg"}},
    {"mi", {"mao", "mri"}},
    {"mk", {"mac", "mkd"}},
    {"ml", {"mal"}},
    {"mn", {"mon"}},
    {"mr", {"mar"}},
    {"ms", {"may", "msa"}},
    {"mt", {"mlt"}},
    {"my", {"bur", "mya"}},
    {"ne", {"nep"}},
    {"nl", {"dut", "nld"}},
    {"no", {"nor"}},
    {"nb", {"nob"}},
    {"nn", {"nno"}},
    {"pa", {"pan"}},
    {"pl", {"pol"}},
    {"ps", {"pus"}},
    {"pt", {"por"}},
    {"ro", {"rum", "ron"}},
    {"ru", {"rus"}},
    {"rw", {"kin"}},
    {"sa", {"san"}},
    {"sd", {"snd"}},
    {"si", {"sin"}},
    {"sk", {"slo", "slk"}},
    {"sl", {"slv"}},
    {"so", {"som"}},
    {"sq", {"alb", "sqi"}},
    {"sr", {"srp"}},
    {"sv", {"swe"}},
    {"sw", {"swa"}},
    {"ta", {"tam"}},
    {"te", {"tel"}},
    {"tg", {"tgk"}},
    {"th", {"tha"}},
    {"ti", {"tir"}},
    {"tk", {"tuk"}},
    {"tl", {"tgl"}},
    {"tr", {"tur"}},
    {"ug", {"uig"}},
    {"uk", {"ukr"}},
    {"ur", {"urd"}},
    {"uz", {"uzb"}},
    {"vi", {"vie"}},
    {"xh", {"xho"}},
    {"yi", {"yid"}},
    {"yo", {"yor"}},
    {"yue", {"Cantonese"}},
    {"zh", {"chi", "zho"}},
    {"zu", {"zul"}},
};
// Pins the row count, so adding or removing a language means updating this number.
static_assert(std::size(kArchiveLanguageCodes) == 105);

// Tests ASCII ranges directly, so the answer does not depend on the locale as isalnum can.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// An optional "+", then decimal digits only; overflow gives none.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

std::string name_text(const Json& file) {
  // A file without a usable name gives an empty string, which sorts first in the name comparison.
  return json_value_text(json_member(file, "name")).value_or(std::string());
}

std::string host_of(std::string_view base) {
  auto start = base.find("://");
  std::string_view rest = start == std::string_view::npos ? base : base.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') return std::string(rest.substr(0, rest.find(']') + 1));
  return std::string(rest.substr(0, rest.find(':')));
}

// All archive requests share this timeout and body cap; read_archive_cover lowers the cap
// afterwards.
base::http::Request archive_get(std::string url) {
  base::http::Request request;
  request.url = std::move(url);
  request.timeout = kArchiveTimeout;
  request.max_body = kMaxArchiveAnswer;
  return request;
}

}  // namespace

namespace {
std::mutex test_base_mutex;
// An empty value means no override is set.
std::string test_base;
}  // namespace

std::string archive_base_url() {
  std::lock_guard lock(test_base_mutex);
  return test_base.empty() ? std::string(kArchiveBase) : test_base;
}

void set_test_archive_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::lock_guard lock(test_base_mutex);
  test_base = std::move(base);
}

base::Result<BookSearch, std::string> read_book_search(const Json& value) {
  // The read position of each member below matches its index in this list.
  base::RecordReader r(value, "BookSearch",
                       {"query", "language", "languageName", "minPages", "maxPages", "page"},
                       base::RecordReader::Form::ObjectOnly);
  BookSearch search;
  search.query = r.optional_string(0);
  search.language = r.optional_string(1);
  search.language_name = r.optional_string(2);
  search.min_pages = r.optional_u32(3);
  search.max_pages = r.optional_u32(4);
  // A missing page means the first page.
  search.page = r.optional_u32(5).value_or(1);
  return r.finish(std::move(search));
}

OrderedJson book_search_results_to_json(const BookSearchResults& results) {
  // Absent optionals are written as explicit null, so every result object has the same keys, in
  // insertion order.
  OrderedJson list = OrderedJson::array();
  for (const auto& r : results.results) {
    OrderedJson o;
    o["id"] = r.id;
    o["title"] = r.title;
    o["author"] = r.author ? OrderedJson(*r.author) : OrderedJson(nullptr);
    o["year"] = r.year ? OrderedJson(*r.year) : OrderedJson(nullptr);
    o["languages"] = r.languages;
    o["pages"] = r.pages ? OrderedJson(*r.pages) : OrderedJson(nullptr);
    o["license"] = r.license ? OrderedJson(*r.license) : OrderedJson(nullptr);
    o["sourceUrl"] = r.source_url;
    o["documentId"] = r.document_id ? OrderedJson(*r.document_id) : OrderedJson(nullptr);
    list.push_back(std::move(o));
  }
  OrderedJson out;
  out["results"] = std::move(list);
  out["total"] = results.total;
  out["hasMore"] = results.has_more;
  return out;
}

bool is_archive_identifier(std::string_view s) {
  // Only ASCII letters, digits, '-', '.' and '_' are allowed, up to 200 bytes, so an identifier
  // cannot add path or query parts to the URLs built from it.
  return !s.empty() && s.size() <= 200 && std::all_of(s.begin(), s.end(), [](char c) {
    return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_';
  });
}

std::string escape_archive_query(std::string_view s) {
  static constexpr std::string_view kSpecial = "+-&|!(){}[]^\"~*?:\\/";
  // Each special character gets a backslash, while whitespace is left as it is. For example, " C++
  // (x)" becomes c\+\+ \(x\). The bytes of multibyte UTF-8 characters are never in kSpecial, so
  // they pass unchanged.
  const std::string lowered = text::to_lower_unicode(text::trim(s));
  std::string out;
  for (char c : lowered) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string archive_search_query(const BookSearch& search) {
  std::vector<std::string> clauses = {"mediatype:texts", "format:PDF"};
  if (search.language && !search.language->empty()) {
    // The values are the key itself, the table's codes for it, then the caller's language name.
    // For "de" with a name, that is de, ger, deu and the name. std::unique removes only adjacent
    // repeats.
    std::vector<std::string> values = {*search.language};
    for (const auto& row : kArchiveLanguageCodes) {
      if (row.key != *search.language) continue;
      for (auto v : row.values)
        if (!v.empty()) values.emplace_back(v);
      break;
    }
    if (search.language_name) values.push_back(*search.language_name);
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<std::string> written;
    for (const auto& v : values) {
      std::string escaped = escape_archive_query(v);
      std::string kept;
      // Each escaped quote (backslash and quote) is dropped entirely, so a value cannot end the
      // quotes wrapped around it; other escapes stay.
      for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == '"') {
          ++i;
          continue;
        }
        kept += escaped[i];
      }
      written.push_back("\"" + kept + "\"");
    }
    clauses.push_back(fmt::format("language:({})", fmt::join(written, " OR ")));
  }
  if (search.min_pages || search.max_pages) {
    auto bound = [](const std::optional<std::uint32_t>& b) {
      // An open bound becomes "*", so a minimum of 50 alone gives imagecount:[50 TO *].
      return b ? std::to_string(*b) : std::string("*");
    };
    clauses.push_back(
        fmt::format("imagecount:[{} TO {}]", bound(search.min_pages), bound(search.max_pages)));
  }
  if (search.query) {
    std::string words = escape_archive_query(*search.query);
    // A query that is empty after trimming adds no clause.
    if (!words.empty()) clauses.push_back("(" + words + ")");
  }
  // These fixed filters apply to every search: years 1000 to 1929, more than two page images, and
  // none of the borrow-only collections.
  clauses.emplace_back("year:[1000 TO 1929]");
  clauses.emplace_back("NOT imagecount:[0 TO 2]");
  clauses.emplace_back("NOT collection:(inlibrary OR printdisabled OR lendinglibrary)");
  return fmt::format("{}", fmt::join(clauses, " AND "));
}

std::string archive_search_params(const BookSearch& search) {
  const std::string query = archive_search_query(search);
  const std::string rows = std::to_string(kSearchPageSize);
  // Page 0 is sent as page 1, the same floor read_search_answer uses for has_more.
  const std::string page = std::to_string(std::max<std::uint32_t>(search.page, 1));
  std::vector<base::url::FormPair> pairs;
  pairs.emplace_back("q", query);
  // These are the fields that read_archive_doc and archive_licence_label read from each doc.
  for (std::string_view field : {"identifier", "title", "creator", "year", "date", "language",
                                 "imagecount", "licenseurl", "possible-copyright-status"}) {
    pairs.emplace_back("fl[]", field);
  }
  // Without query words, results are ordered by downloads.
  if (!search.query || text::trim(*search.query).empty())
    pairs.emplace_back("sort[]", "downloads desc");
  pairs.emplace_back("rows", rows);
  pairs.emplace_back("page", page);
  pairs.emplace_back("output", "json");
  return base::url::form_encode(pairs);
}

std::optional<std::string> json_value_text(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    // Strings are trimmed, and an empty result counts as no text.
    std::string_view t = text::trim(value->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  // Numbers come back as their JSON text, so 1923 becomes "1923".
  if (value->is_number()) return value->dump();
  if (value->is_array()) {
    // An array gives the first element that yields text, searched recursively. Objects, booleans
    // and null give none.
    for (const auto& element : *value)
      if (auto t = json_value_text(&element)) return t;
  }
  return std::nullopt;
}

std::optional<std::string> archive_licence_label(const Json& doc) {
  const std::string url = text::to_lower_unicode(
      json_value_text(json_member(doc, "licenseurl")).value_or(std::string()));
  if (url.find("publicdomain") != std::string::npos) return "Public domain";
  if (url.find("creativecommons.org") != std::string::npos) return "Creative Commons";
  if (json_value_text(json_member(doc, "possible-copyright-status")) == "NOT_IN_COPYRIGHT")
    return "Public domain";
  return std::nullopt;
}

std::string archive_source_url(std::string_view base, std::string_view identifier) {
  return fmt::format("{}/details/{}", base, identifier);
}

std::optional<BookResult> read_archive_doc(const Json& doc, std::string_view base) {
  if (!doc.is_object()) return std::nullopt;
  auto id = json_value_text(json_member(doc, "identifier"));
  // A doc without a well-formed identifier is dropped, because its id goes into URL paths.
  if (!id || !is_archive_identifier(*id)) return std::nullopt;
  BookResult r;
  r.id = *id;
  // A missing title falls back to the identifier.
  r.title = json_value_text(json_member(doc, "title")).value_or(*id);
  r.author = json_value_text(json_member(doc, "creator"));
  r.year = json_value_text(json_member(doc, "year"));
  if (!r.year) {
    if (auto date = json_value_text(json_member(doc, "date")))
      r.year = text::truncate_chars(*date, 4);
  }
  // "language" may be an array or a single value, and both end up as a list.
  if (const Json* languages = json_member(doc, "language"); languages && languages->is_array()) {
    for (const auto& element : *languages)
      if (auto t = json_value_text(&element)) r.languages.push_back(std::move(*t));
  } else if (auto t = json_value_text(languages)) {
    r.languages.push_back(std::move(*t));
  }
  if (auto pages = json_value_text(json_member(doc, "imagecount")))
    r.pages = parse_unsigned<std::uint32_t>(*pages);
  r.license = archive_licence_label(doc);
  r.source_url = archive_source_url(base, r.id);
  return r;
}

AppResult<BookSearchResults> read_search_answer(std::string_view body, std::uint32_t page,
                                                std::string_view base) {
  // Parsing without exceptions marks malformed JSON as discarded instead of throwing.
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded()) return base::err(archive_bad_answer());
  BookSearchResults out;
  if (const Json* response = json_member(value, "response"); response && response->is_object()) {
    // A negative or non-integer numFound is ignored, so total keeps its default.
    if (const Json* found = json_member(*response, "numFound");
        found && (found->is_number_unsigned() ||
                  (found->is_number_integer() && found->get<std::int64_t>() >= 0))) {
      out.total = found->get<std::uint64_t>();
    }
    if (const Json* docs = json_member(*response, "docs"); docs && docs->is_array()) {
      for (const auto& doc : *docs)
        if (auto r = read_archive_doc(doc, base)) out.results.push_back(std::move(*r));
    }
  }
  // The number of results through this page is the page number times the page size, with page 0
  // counted as 1. When that number equals total, there is nothing more to show.
  const std::uint64_t shown = std::uint64_t{std::max<std::uint32_t>(page, 1)} * kSearchPageSize;
  out.has_more = shown < out.total;
  return out;
}

AppError archive_request_failure(const base::http::Error& error) {
  return documents::request_failure(error, kArchiveLabel);
}

AppError archive_bad_answer() {
  return AppError::source(
      fmt::format("{} didn't answer properly. Try again in a moment.", kArchiveLabel));
}

AppResult<BookSearchResults> fetch_archive_search(const base::http::Client& client,
                                                  std::string_view base, const BookSearch& search) {
  auto request =
      archive_get(fmt::format("{}/advancedsearch.php?{}", base, archive_search_params(search)));
  auto answer = client.send(request);
  if (!answer) return base::err(archive_request_failure(answer.error()));
  // A non-2xx status becomes a message that names the status.
  if (answer->status < 200 || answer->status > 299) {
    return base::err(
        AppError::source(fmt::format("{} couldn't search right now ({}). Try again in a moment.",
                                     kArchiveLabel, answer->status)));
  }
  return read_search_answer(answer->body, search.page, base);
}

bool archive_pdf_candidate(const Json& file) {
  if (!file.is_object()) return false;
  auto name = json_value_text(json_member(file, "name"));
  if (!name || !text::to_lower_unicode(*name).ends_with(".pdf")) return false;
  // Files marked private are left out.
  return json_value_text(json_member(file, "private")) != "true";
}

int archive_pdf_rank(const Json& file) {
  // A lower rank is better: original files come first, then "Text PDF", then any other PDF, and
  // names ending in "_bw.pdf" come last.
  if (json_value_text(json_member(file, "source")) == "original") return 0;
  if (json_value_text(json_member(file, "format")) == "Text PDF") return 1;
  if (text::to_lower_unicode(name_text(file)).ends_with("_bw.pdf")) return 3;
  return 2;
}

std::optional<std::uint64_t> archive_file_size(const Json& file) {
  auto size = json_value_text(json_member(file, "size"));
  if (!size) return std::nullopt;
  // A missing or non-numeric size gives none, which the chooser counts as 0.
  return parse_unsigned<std::uint64_t>(*size);
}

bool compare_archive_files_by_name(const Json& a, const Json& b) {
  // std::string compares as unsigned bytes, a prefix first.
  return text::to_lower_unicode(name_text(a)) < text::to_lower_unicode(name_text(b));
}

AppResult<ArchivePdf> choose_archive_pdf(const Json& metadata, std::string_view base,
                                         std::string_view identifier) {
  std::vector<const Json*> candidates;
  if (const Json* files = json_member(metadata, "files"); files && files->is_array()) {
    for (const auto& file : *files)
      if (archive_pdf_candidate(file)) candidates.push_back(&file);
  }
  if (candidates.empty()) {
    return base::err(AppError::unsupported(fmt::format(
        "This book has no PDF you can download; it may only be borrowable on {}.", host_of(base))));
  }
  // The search starts at 3, the worst rank, so any candidate can lower it.
  int best = 3;
  for (const Json* f : candidates) best = std::min(best, archive_pdf_rank(*f));
  // This keeps only the best-ranked files, and at least one always remains.
  std::erase_if(candidates, [&](const Json* f) { return archive_pdf_rank(*f) != best; });
  std::uint64_t max = 0;
  for (const Json* f : candidates) max = std::max(max, archive_file_size(*f).value_or(0));
  // This drops files under a fifth of the largest. With a largest of 100 MB, a 19 MB file goes (95
  // < 100) and a 20 MB file stays. The largest file always stays, so front() below has an element.
  // Unknown sizes count as 0 and survive only when every size is 0.
  std::erase_if(candidates, [&](const Json* f) {
    const std::uint64_t size = archive_file_size(*f).value_or(0);
    // The multiplication saturates, so a huge size cannot wrap around and fall under max.
    const std::uint64_t times_five = size > std::numeric_limits<std::uint64_t>::max() / 5
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : size * 5;
    return times_five < max;
  });
  // The stable sort keeps the metadata order among names that compare equal.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Json* a, const Json* b) {
    return compare_archive_files_by_name(*a, *b);
  });
  const Json& chosen = *candidates.front();

  std::string_view path_base = base;
  while (path_base.ends_with('/')) path_base.remove_suffix(1);
  ArchivePdf pdf;
  pdf.name = name_text(chosen);
  pdf.url = fmt::format("{}/download/{}/{}", path_base,
                        base::url::encode_keeping_path_characters(identifier),
                        base::url::encode_keeping_path_characters(pdf.name));
  pdf.size = archive_file_size(chosen);
  return pdf;
}

AppResult<ArchivePdf> fetch_archive_item_pdf(std::string_view base, std::string_view identifier,
                                             const base::http::Client& client) {
  // An invalid identifier fails as not found before any request is sent.
  if (!is_archive_identifier(identifier))
    return base::err(AppError::not_found(fmt::format("book {}", identifier)));
  auto answer = client.send(archive_get(fmt::format("{}/metadata/{}", base, identifier)));
  if (!answer) return base::err(archive_request_failure(answer.error()));
  if (answer->status < 200 || answer->status > 299) return base::err(archive_bad_answer());
  Json value = Json::parse(answer->body, nullptr, false);
  if (value.is_discarded()) return base::err(archive_bad_answer());
  return choose_archive_pdf(value, base, identifier);
}

AppResult<std::optional<std::string>> read_archive_cover(std::string_view base,
                                                         std::string_view identifier,
                                                         const base::http::Client& client) {
  // An invalid identifier, a non-2xx status, a non-image type or an oversized body gives no cover
  // instead of an error; only transport failures are errors.
  if (!is_archive_identifier(identifier)) return std::optional<std::string>();
  auto request = archive_get(fmt::format("{}/services/img/{}", base, identifier));
  request.max_body = kMaxCoverBytes;
  auto answer = client.send(request);
  // A cover past the cap is no cover, as one that arrived whole would be.
  if (!answer && answer.error().kind == base::http::ErrorKind::TooLarge)
    return std::optional<std::string>();
  if (!answer) return base::err(archive_request_failure(answer.error()));
  std::string type = answer->header("content-type").value_or(std::string());
  // A content type with control or non-ASCII bytes is cleared, so it fails the image/ test and
  // never reaches the data URL.
  if (!std::all_of(type.begin(), type.end(),
                   [](char c) { return (c >= 32 && c <= 126) || c == '\t'; })) {
    type.clear();
  }
  if (answer->status < 200 || answer->status > 299 || !type.starts_with("image/"))
    return std::optional<std::string>();
  // The size is checked again here, so a body over kMaxCoverBytes never becomes a data URL,
  // whatever the client did with max_body.
  if (answer->body.size() > kMaxCoverBytes) return std::optional<std::string>();
  // Parameters after ';' are dropped, so "image/jpeg; q=1" gives image/jpeg.
  const std::string_view media = text::trim(std::string_view(type).substr(0, type.find(';')));
  return std::optional<std::string>(
      fmt::format("data:{};base64,{}", media, base::base64_encode(answer->body)));
}

}  // namespace zorvane::discover
