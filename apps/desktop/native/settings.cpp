#include "native/settings.hpp"

#include <limits>
#include <set>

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

// One field of a section: its key and how to read and write it. The same table
// drives the reader and the writer, so the two cannot drift apart.
template <class S>
struct FieldDef {
  const char* key;
  base::Result<void, std::string> (*read)(const Json& v, S& out, std::string_view key,
                                          std::string_view in);
  OrderedJson (*write)(const S& s);
};

template <class T>
base::Result<T, std::string> read_value(const Json& v, std::string_view key, std::string_view in);

template <class S, class T, T S::*M>
FieldDef<S> field(const char* key) {
  return {key,
          [](const Json& v, S& out, std::string_view k, std::string_view in)
              -> base::Result<void, std::string> {
            out.*M = ZV_TRY(read_value<T>(v, k, in));
            return {};
          },
          [](const S& s) -> OrderedJson {
            if constexpr (std::is_same_v<T, std::optional<std::string>>) {
              return s.*M ? OrderedJson(*(s.*M)) : OrderedJson(nullptr);
            } else {
              return OrderedJson(s.*M);
            }
          }};
}
#define ZV_FIELD(S, name) field<S, decltype(S::name), &S::name>(#name)

template <class S>
struct SectionDef;

template <>
struct SectionDef<ReadingSettings> {
  using S = ReadingSettings;
  static constexpr const char* name = "struct ReadingSettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, defaultZoom),        ZV_FIELD(S, viewMode),      ZV_FIELD(S, theme),
      ZV_FIELD(S, pageSpacing),        ZV_FIELD(S, reopenLastDocument),
      ZV_FIELD(S, clickToDefine),      ZV_FIELD(S, translationFontSize),
  };
};

template <>
struct SectionDef<TranslationSettings> {
  using S = TranslationSettings;
  static constexpr const char* name = "struct TranslationSettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, targetLanguage),
      ZV_FIELD(S, targetSet),
      ZV_FIELD(S, style),
      ZV_FIELD(S, autoTranslateScannedPages),
  };
};

template <>
struct SectionDef<AiSettings> {
  using S = AiSettings;
  static constexpr const char* name = "struct AiSettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, provider),      ZV_FIELD(S, quality),       ZV_FIELD(S, contextSize),
      ZV_FIELD(S, fastModel),     ZV_FIELD(S, strongModel),   ZV_FIELD(S, visionModel),
      ZV_FIELD(S, openaiBaseUrl), ZV_FIELD(S, openaiModel),   ZV_FIELD(S, useOwnKey),
  };
};

template <>
struct SectionDef<PrivacySettings> {
  using S = PrivacySettings;
  static constexpr const char* name = "struct PrivacySettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, storeTranslations),
      ZV_FIELD(S, sendSurroundingContext),
  };
};

template <>
struct SectionDef<LibrarySettings> {
  using S = LibrarySettings;
  static constexpr const char* name = "struct LibrarySettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, copyImportedFiles),
      ZV_FIELD(S, lastDocumentId),
  };
};

template <>
struct SectionDef<LearningSettings> {
  using S = LearningSettings;
  static constexpr const char* name = "struct LearningSettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, languages), ZV_FIELD(S, level),   ZV_FIELD(S, onboarded),
      ZV_FIELD(S, tip),       ZV_FIELD(S, starter),
  };
};
#undef ZV_FIELD

std::string invalid_type(const Json& v, std::string_view expected, std::string_view key,
                         std::string_view in) {
  return fmt::format("invalid type: {} for `{}`, expected {} in {}", base::json_type_name(v), key,
                     expected, in);
}

template <class T>
base::Result<T, std::string> read_value(const Json& v, std::string_view key, std::string_view in) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return base::err(invalid_type(v, "a string", key, in));
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return base::err(invalid_type(v, "a boolean", key, in));
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    // Only plain non-negative integers: no sign, fraction or exponent.
    if (!v.is_number_unsigned() ||
        v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return base::err(
          fmt::format("invalid value: {} for `{}`, expected u32 in {}", v.dump(), key, in));
    }
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return base::err(invalid_type(v, "a string or null", key, in));
    return std::optional<std::string>(v.get<std::string>());
  } else {
    static_assert(std::is_same_v<T, std::vector<std::string>>);
    if (!v.is_array()) return base::err(invalid_type(v, "a sequence of strings", key, in));
    std::vector<std::string> items;
    for (const auto& item : v) {
      if (!item.is_string()) return base::err(invalid_type(item, "a string", key, in));
      items.push_back(item.get<std::string>());
    }
    return items;
  }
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
        ZV_CHECK(field.read(value, out, key, Def::name));
        break;
      }
    }
  }
  return out;
}

template <class S>
OrderedJson write_section(const S& s) {
  OrderedJson obj = OrderedJson::object();
  for (const auto& field : SectionDef<S>::fields) obj[field.key] = field.write(s);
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
