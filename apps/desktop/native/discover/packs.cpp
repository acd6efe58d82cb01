/*
 * Fetches the language pack list from the API server, validates it into packs of starter books,
 * and keeps the raw answer as a setting so the last list can be shown when the server cannot be
 * reached. read_language_packs drops every book or pack that fails validation, and
 * list_language_packs chooses between the fresh and the stored copy. Each remaining book is then
 * matched by its hash against the library to fill its document id, and language_pack_list_to_json
 * turns the result into ordered JSON with camelCase keys.
 */
#include "native/discover/packs.hpp"

#include <algorithm>
#include <chrono>

#include "base/json_reader.hpp"
#include "base/json_values.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "native/account/api.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/discover/downloads.hpp"

namespace zorvane::discover {

namespace {

using base::Json;
using base::OrderedJson;

constexpr std::string_view kPacksTarget = "zorvane_lib::discover::packs";
// The settings key under which the whole raw server answer is stored as text.
constexpr std::string_view kStoredKey = "language_packs";

// The member's text trimmed; empty when absent or not a text.
std::string text_of(const Json& object, std::string_view key) {
  return std::string(base::text::trim(base::json_string_member(object, key).value_or("")));
}

// Only lowercase hex is accepted; read_book lowercases the value first, so a 64-digit uppercase
// hash also passes.
bool is_sha256(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// An element is kept only with a valid id, a non-empty title, a 64-digit hash and one of the three
// levels; any failure drops the whole book. Author, license and English title may stay empty.
std::optional<StarterBook> read_book(const Json& element, const std::string& language) {
  if (!element.is_object()) return std::nullopt;
  StarterBook book;
  book.id = text_of(element, "id");
  book.level = text_of(element, "level");
  book.title = text_of(element, "title");
  book.sha256 = base::text::to_lower_ascii(text_of(element, "sha256"));
  if (!is_starter_book_id(book.id) || book.title.empty() || !is_sha256(book.sha256))
    return std::nullopt;
  if (book.level != "beginner" && book.level != "intermediate" && book.level != "advanced")
    return std::nullopt;
  book.language = language;
  book.title_en = text_of(element, "titleEn");
  book.author = text_of(element, "author");
  book.license = text_of(element, "license");
  // Only a positive whole number is used, capped at 100000: 250000 becomes 100000, while 0, a
  // negative, a fraction or text keeps the default first page of 1. The unsigned case comes first
  // because a parsed non-negative integer is held as unsigned.
  if (auto it = element.find("firstPage"); it != element.end()) {
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > 0) {
      book.first_page =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 100000));
    } else if (it->is_number_integer() && it->get<std::int64_t>() > 0) {
      book.first_page =
          static_cast<std::uint32_t>(std::min<std::int64_t>(it->get<std::int64_t>(), 100000));
    }
  }
  // A negative or non-integer size leaves size at 0.
  if (auto it = element.find("size"); it != element.end()) {
    if (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0))
      book.size = it->get<std::uint64_t>();
  }
  return book;
}

AppResult<std::optional<std::string>> stored_copy(AppState& state) {
  auto db = ZV_TRY(lock_db(state));
  return read_setting_value(*db, kStoredKey);
}

AppResult<void> keep_copy(AppState& state, const Json& value) {
  // The strict handler throws on text that is not valid UTF-8; list_language_packs catches that
  // and only logs it.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
  auto db = ZV_TRY(lock_db(state));
  return write_setting_value(*db, kStoredKey, text);
}

// The server's answer as JSON, or none when it failed in any way.
std::optional<Json> fetch_packs(AppState& state) {
  base::http::Request request;
  request.url = account::api_base_url() + "/v1/packs";
  request.headers.emplace_back("x-app-version", std::string(account::kAppVersion));
  request.timeout = std::chrono::seconds(15);
  request.max_body = account::kMaxApiAnswer;
  auto answer = state.http_client->send(request);
  // A send failure, a status outside 200 to 299 or a body that does not parse all count as no
  // answer, which makes the caller fall back to the stored copy.
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  auto value = base::read_json(answer->body, account::api_json_bounds());
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

bool is_starter_book_id(std::string_view id) {
  // Unlike the hash check, uppercase hex digits are accepted here.
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

std::vector<LanguagePack> read_language_packs(const Json& value) {
  std::vector<LanguagePack> packs;
  // A non-object value or a missing or non-array "packs" member gives an empty list, not an error.
  if (!value.is_object()) return packs;
  auto list = value.find("packs");
  if (list == value.end() || !list->is_array()) return packs;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    LanguagePack pack;
    pack.language = text_of(element, "language");
    if (pack.language.empty()) continue;
    if (auto books = element.find("books"); books != element.end() && books->is_array()) {
      for (const auto& b : *books)
        if (auto book = read_book(b, pack.language)) pack.books.push_back(std::move(*book));
    }
    // A pack needs a language and at least one valid book; a pack with only invalid books is
    // dropped entirely.
    if (pack.books.empty()) continue;
    pack.name = text_of(element, "name");
    if (pack.name.empty()) pack.name = pack.language;
    pack.variety = text_of(element, "variety");
    pack.tagline = text_of(element, "tagline");
    if (auto tips = element.find("tips"); tips != element.end() && tips->is_array()) {
      for (const auto& t : *tips) {
        if (!t.is_object()) continue;
        PackTip tip{text_of(t, "title"), text_of(t, "body")};
        // A tip is kept when either its title or its body is non-empty.
        if (!tip.title.empty() || !tip.body.empty()) pack.tips.push_back(std::move(tip));
      }
    }
    packs.push_back(std::move(pack));
  }
  return packs;
}

OrderedJson language_pack_list_to_json(const LanguagePackList& list) {
  OrderedJson packs = OrderedJson::array();
  for (const auto& p : list.packs) {
    OrderedJson tips = OrderedJson::array();
    for (const auto& t : p.tips) {
      OrderedJson tip;
      tip["title"] = t.title;
      tip["body"] = t.body;
      tips.push_back(std::move(tip));
    }
    OrderedJson books = OrderedJson::array();
    for (const auto& b : p.books) {
      OrderedJson book;
      book["id"] = b.id;
      book["language"] = b.language;
      book["level"] = b.level;
      book["title"] = b.title;
      book["titleEn"] = b.title_en;
      book["author"] = b.author;
      book["license"] = b.license;
      book["firstPage"] = b.first_page;
      book["sha256"] = b.sha256;
      book["size"] = b.size;
      // null when no library copy of the book's hash was found.
      book["documentId"] = b.document_id ? OrderedJson(*b.document_id) : OrderedJson(nullptr);
      books.push_back(std::move(book));
    }
    OrderedJson pack;
    pack["language"] = p.language;
    pack["name"] = p.name;
    pack["variety"] = p.variety;
    pack["tagline"] = p.tagline;
    pack["tips"] = std::move(tips);
    pack["books"] = std::move(books);
    packs.push_back(std::move(pack));
  }
  OrderedJson out;
  out["packs"] = std::move(packs);
  out["offline"] = list.offline;
  return out;
}

AppResult<LanguagePackList> list_language_packs(AppState& state) {
  LanguagePackList list;
  if (auto fresh = fetch_packs(state)) {
    list.packs = read_language_packs(*fresh);
    // Overwritten by the try or the catch below.
    AppResult<void> kept = base::err(AppError::internal("not kept"));
    try {
      kept = keep_copy(state, *fresh);
    } catch (const Json::exception& e) {
      kept = base::err(AppError::internal(e.what()));
    }
    // Failing to keep the copy is only logged; the fresh list is still returned with offline
    // false.
    if (!kept) {
      ZV_WARN(kPacksTarget, "couldn't keep the language packs for offline",
              {base::log::plain("error", app_error_message(kept.error()))});
    }
  } else {
    ZV_INFO(kPacksTarget, "language packs: using the last list",
            {base::log::text("kind", "offline")});
    // A failed settings read is returned as the error, while a missing or unparsable stored copy
    // yields an empty list that is still marked offline.
    auto stored = ZV_TRY(stored_copy(state));
    if (stored) {
      if (auto value = base::read_json(*stored, account::api_json_bounds()))
        list.packs = read_language_packs(*value);
    }
    list.offline = true;
  }
  // Each book is linked to a library copy with the same hash, ignoring removed books and copies
  // whose file is gone.
  for (auto& pack : list.packs) {
    for (auto& book : pack.books)
      book.document_id = ZV_TRY(find_document_by_hash(state, book.sha256, false));
  }
  return list;
}

}  // namespace zorvane::discover
