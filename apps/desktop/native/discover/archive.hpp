#pragma once
// The Internet Archive client: search, an item's PDF, covers, and the rules every
// archive request shares (address, identifier, JSON texts, failure messages).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.hpp"
#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"

namespace zorvane::discover {

inline constexpr std::string_view kArchiveBase = "https://archive.org";
inline constexpr std::string_view kArchiveLabel = "the Internet Archive";
inline constexpr std::uint32_t kSearchPageSize = 30;
inline constexpr std::size_t kMaxCoverBytes = 262'144;

// The compiled-in base address, unless a test program pointed it elsewhere first.
std::string archive_base_url();
// For test programs only (the shipped program never calls it): the fake archive's
// address in place of the real one; an empty text goes back to the real one.
void set_test_archive_base(std::string base);

struct BookSearch {
  std::optional<std::string> query;
  std::optional<std::string> language;
  std::optional<std::string> language_name;
  std::optional<std::uint32_t> min_pages;
  std::optional<std::uint32_t> max_pages;
  std::uint32_t page = 1;
};

// Absent and null keys give absent fields; a wrong type is the error text.
base::Result<BookSearch, std::string> read_book_search(const base::Json& value);

struct BookResult {
  std::string id;
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> year;
  std::vector<std::string> languages;
  std::optional<std::uint32_t> pages;
  std::optional<std::string> license;
  std::string source_url;
  std::optional<std::string> document_id;
};

struct BookSearchResults {
  std::vector<BookResult> results;
  std::uint64_t total = 0;
  bool has_more = false;
};

base::OrderedJson book_search_results_to_json(const BookSearchResults& results);

bool is_archive_identifier(std::string_view text);
std::string escape_archive_query(std::string_view text);
std::string archive_search_query(const BookSearch& search);
// The search request's URL query, form-encoded, pairs in the fixed order.
std::string archive_search_params(const BookSearch& search);
std::optional<std::string> json_value_text(const base::Json* value);
std::optional<std::string> archive_licence_label(const base::Json& doc);
std::optional<BookResult> read_archive_doc(const base::Json& doc, std::string_view base);
// Reads a search answer's body (documentId still null everywhere).
AppResult<BookSearchResults> read_search_answer(std::string_view body, std::uint32_t page,
                                                std::string_view base);
std::string archive_source_url(std::string_view base, std::string_view identifier);

// A transport failure, classified for the user with the source's label.
AppError archive_request_failure(const base::http::Error& error);
AppError archive_bad_answer();

// One search request; documentId not yet filled.
AppResult<BookSearchResults> fetch_archive_search(const base::http::Client& client,
                                                  std::string_view base, const BookSearch& search);

struct ArchivePdf {
  std::string url;
  std::optional<std::uint64_t> size;
  std::string name;
};

bool archive_pdf_candidate(const base::Json& file);
int archive_pdf_rank(const base::Json& file);
std::optional<std::uint64_t> archive_file_size(const base::Json& file);
bool compare_archive_files_by_name(const base::Json& a, const base::Json& b);
// The chosen file of a metadata answer, or the no-PDF failure.
AppResult<ArchivePdf> choose_archive_pdf(const base::Json& metadata, std::string_view base,
                                         std::string_view identifier);
AppResult<ArchivePdf> fetch_archive_item_pdf(std::string_view base, std::string_view identifier,
                                             const base::http::Client& client);

// A data URL, none, or a Source error (the command turns both into null).
AppResult<std::optional<std::string>> read_archive_cover(std::string_view base,
                                                         std::string_view identifier,
                                                         const base::http::Client& client);

}  // namespace zorvane::discover
