#include "native/settings.hpp"

#include <limits>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "base/log.hpp"
#include "native/database/db_error.hpp"
#include "native/database/sqlite.hpp"
#include "native/state.hpp"

namespace zorvane {

using base::Json;
using base::OrderedJson;

ReadingSettings default_reading_settings() { return {}; }
TranslationSettings default_translation_settings() { return {}; }
AiSettings default_ai_settings() { return {}; }

namespace {

// One field of a section: its key and the member it fills. The same table
// drives the reader and the writer, so the two cannot drift apart.
template <class S>
using Member = std::variant<std::string S::*, bool S::*, std::uint32_t S::*,
                            std::optional<std::string> S::*, std::vector<std::string> S::*>;

template <class S>
struct FieldDef {
  const char* key;
  Member<S> member;
};

template <class S>
struct SectionDef;

template <>
struct SectionDef<ReadingSettings> {
  using S = ReadingSettings;
  static constexpr const char* name = "struct ReadingSettings";
  static inline const FieldDef<S> fields[] = {
      {"defaultZoom", &S::defaultZoom},   {"viewMode", &S::viewMode},
      {"theme", &S::theme},               {"pageSpacing", &S::pageSpacing},
      {"reopenLastDocument", &S::reopenLastDocument}, {"clickToDefine", &S::clickToDefine},
      {"translationFontSize", &S::translationFontSize},
  };
};

template <>
struct SectionDef<TranslationSettings> {
  using S = TranslationSettings;
  static constexpr const char* name = "struct TranslationSettings";
  static inline const FieldDef<S> fields[] = {
      {"targetLanguage", &S::targetLanguage},
      {"targetSet", &S::targetSet},
      {"style", &S::style},
      {"autoTranslateScannedPages", &S::autoTranslateScannedPages},
  };
};

template <>
struct SectionDef<AiSettings> {
  using S = AiSettings;
  static constexpr const char* name = "struct AiSettings";
  static inline const FieldDef<S> fields[] = {
      {"provider", &S::provider},       {"quality", &S::quality},
      {"contextSize", &S::contextSize}, {"fastModel", &S::fastModel},
      {"strongModel", &S::strongModel}, {"visionModel", &S::visionModel},
      {"openaiBaseUrl", &S::openaiBaseUrl}, {"openaiModel", &S::openaiModel},
      {"useOwnKey", &S::useOwnKey},
  };
};

template <>
struct SectionDef<PrivacySettings> {
  using S = PrivacySettings;
  static constexpr const char* name = "struct PrivacySettings";
  static inline const FieldDef<S> fields[] = {
      {"storeTranslations", &S::storeTranslations},
      {"sendSurroundingContext", &S::sendSurroundingContext},
  };
};

template <>
struct SectionDef<LibrarySettings> {
  using S = LibrarySettings;
  static constexpr const char* name = "struct LibrarySettings";
  static inline const FieldDef<S> fields[] = {
      {"copyImportedFiles", &S::copyImportedFiles},
      {"lastDocumentId", &S::lastDocumentId},
  };
};

template <>
struct SectionDef<LearningSettings> {
  using S = LearningSettings;
  static constexpr const char* name = "struct LearningSettings";
  static inline const FieldDef<S> fields[] = {
      {"languages", &S::languages}, {"level", &S::level},     {"onboarded", &S::onboarded},
      {"tip", &S::tip},             {"starter", &S::starter},
  };
};

std::string invalid_type(const Json& v, std::string_view expected, std::string_view key,
                         std::string_view in) {
  return fmt::format("invalid type: {} for `{}`, expected {} in {}", base::json_type_name(v), key,
                     expected, in);
}

template <class S>
base::Result<void, std::string> read_field(const Json& v, S& out, std::string_view key,
                                           const Member<S>& member, std::string_view in) {
  return std::visit(
      [&](auto m) -> base::Result<void, std::string> {
        using T = std::remove_reference_t<decltype(out.*m)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (!v.is_string()) return base::err(invalid_type(v, "a string", key, in));
          out.*m = v.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
          if (!v.is_boolean()) return base::err(invalid_type(v, "a boolean", key, in));
          out.*m = v.get<bool>();
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          // Only plain non-negative integers: no sign, fraction or exponent.
          if (!v.is_number_unsigned() ||
              v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return base::err(fmt::format("invalid value: {} for `{}`, expected u32 in {}", v.dump(),
                                         key, in));
          }
          out.*m = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          if (v.is_null()) {
            out.*m = std::nullopt;
          } else if (v.is_string()) {
            out.*m = v.get<std::string>();
          } else {
            return base::err(invalid_type(v, "a string or null", key, in));
          }
        } else {
          if (!v.is_array()) return base::err(invalid_type(v, "a sequence of strings", key, in));
          std::vector<std::string> items;
          for (const auto& item : v) {
            if (!item.is_string()) return base::err(invalid_type(item, "a string", key, in));
            items.push_back(item.get<std::string>());
          }
          out.*m = std::move(items);
        }
        return {};
      },
      member);
}

template <class S>
base::Result<S, std::string> read_section(const Json& v) {
  using Def = SectionDef<S>;
  if (!v.is_object()) {
    return base::err(fmt::format("invalid type: {}, expected {}", base::json_type_name(v), Def::name));
  }
  S out{};
  for (const auto& [key, value] : v.items()) {
    for (const auto& field : Def::fields) {
      if (key == field.key) {
        ZV_CHECK(read_field(value, out, key, field.member, Def::name));
        break;
      }
    }
  }
  return out;
}

template <class S>
OrderedJson write_section(const S& s) {
  OrderedJson obj = OrderedJson::object();
  for (const auto& field : SectionDef<S>::fields) {
    std::visit(
        [&](auto m) {
          using T = std::remove_cvref_t<decltype(s.*m)>;
          if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            obj[field.key] = s.*m ? OrderedJson(*(s.*m)) : OrderedJson(nullptr);
          } else {
            obj[field.key] = s.*m;
          }
        },
        field.member);
  }
  return obj;
}

constexpr std::string_view kSettingsTarget = "zorvane_lib::settings";

}  // namespace

base::Result<Settings, std::string> read_settings_json(const Json& value) {
  if (!value.is_object()) {
    return base::err(
        fmt::format("invalid type: {}, expected struct Settings", base::json_type_name(value)));
  }
  Settings s;
  for (const auto& [key, v] : value.items()) {
    if (key == "reading") {
      s.reading = ZV_TRY(read_section<ReadingSettings>(v));
    } else if (key == "translation") {
      s.translation = ZV_TRY(read_section<TranslationSettings>(v));
    } else if (key == "ai") {
      s.ai = ZV_TRY(read_section<AiSettings>(v));
    } else if (key == "privacy") {
      s.privacy = ZV_TRY(read_section<PrivacySettings>(v));
    } else if (key == "library") {
      s.library = ZV_TRY(read_section<LibrarySettings>(v));
    } else if (key == "learning") {
      s.learning = ZV_TRY(read_section<LearningSettings>(v));
    }
  }
  return s;
}

base::Result<Settings, std::string> read_settings_json(std::string_view text) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return base::err(std::move(parsed).error().message);
  return read_settings_json(*parsed);
}

OrderedJson settings_to_json(const Settings& s) {
  OrderedJson obj = OrderedJson::object();
  obj["reading"] = write_section(s.reading);
  obj["translation"] = write_section(s.translation);
  obj["ai"] = write_section(s.ai);
  obj["privacy"] = write_section(s.privacy);
  obj["library"] = write_section(s.library);
  obj["learning"] = write_section(s.learning);
  return obj;
}

std::string write_settings_json(const Settings& s) { return settings_to_json(s).dump(); }

AppResult<Settings> load_settings(database::Connection& db) {
  auto stmt = db.prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return base::err(database::db_error(stmt.error()));
  stmt->bind(1, "app");
  auto text = stmt->query_one([](database::Statement& row) { return row.column_text(0); });
  if (!text) return base::err(database::db_error(text.error()));
  if (!*text) return Settings{};
  auto settings = read_settings_json(std::string_view(**text));
  if (!settings) {
    ZV_WARN(kSettingsTarget, "settings unreadable; using defaults",
            {base::log::plain("error", settings.error())});
    return Settings{};
  }
  return std::move(*settings);
}

AppResult<void> store_settings(database::Connection& db, const Settings& s) {
  const std::string json = write_settings_json(s);
  auto stmt = db.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
      "             ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return base::err(database::db_error(stmt.error()));
  stmt->bind(1, "app").bind(2, json);
  auto r = stmt->run();
  if (!r) return base::err(database::db_error(r.error()));
  return {};
}

AppResult<Settings> load_settings(AppState& state) {
  auto db = ZV_TRY(lock_db(state));
  return load_settings(*db);
}

AppResult<Settings> update_settings(AppState& state, const std::function<void(Settings&)>& change) {
  auto db = ZV_TRY(lock_db(state));
  Settings s = ZV_TRY(load_settings(*db));
  change(s);
  ZV_CHECK(store_settings(*db, s));
  return s;
}

}  // namespace zorvane
