#pragma once
// The language packs: the product server's list, kept in the settings table for
// when the server cannot be reached, with each starter book's library copy marked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::discover {

struct PackTip {
  std::string title;
  std::string body;
};

struct StarterBook {
  std::string id;
  std::string language;
  std::string level;
  std::string title;
  std::string title_en;
  std::string author;
  std::string license;
  std::uint32_t first_page = 1;
  std::string sha256;
  std::uint64_t size = 0;
  std::optional<std::string> document_id;
};

struct LanguagePack {
  std::string language;
  std::string name;
  std::string variety;
  std::string tagline;
  std::vector<PackTip> tips;
  std::vector<StarterBook> books;
};

struct LanguagePackList {
  std::vector<LanguagePack> packs;
  bool offline = false;
};

// 1 to 64 characters, each an ASCII hex digit or "-".
bool is_starter_book_id(std::string_view id);

std::vector<LanguagePack> read_language_packs(const base::Json& value);
base::OrderedJson language_pack_list_to_json(const LanguagePackList& list);

AppResult<LanguagePackList> list_language_packs(AppState& state);

}  // namespace zorvane::discover
