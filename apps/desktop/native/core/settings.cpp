/*
 * Turns the user's settings between the Settings struct and one JSON text, and keeps that text in
 * the settings table. Each section has a SectionDef table of FieldDef entries built by ZV_FIELD:
 * read_section hands the table's keys to a RecordReader and runs each entry's reader, and
 * write_section runs each entry's writer. read_settings_json and settings_to_json walk the six
 * sections the same way. load_settings and store_settings move the text to and from the row keyed
 * "app", and update_settings and save_user_settings load, change and store while holding one
 * database lock guard.
 */
#include "native/core/settings.hpp"

#include <vector>

#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"
#include "native/database/sqlite.hpp"

namespace zorvane {

using base::Json;
using base::OrderedJson;

namespace {

// One field of a section: its key and how to read and write it. The same table
// drives the reader and the writer, so the two cannot drift apart.
template <class S>
struct FieldDef {
  const char* key;
  void (*read)(base::RecordReader& r, std::size_t field, S& out);
  OrderedJson (*write)(const S& s);
};

// Builds one entry from a pointer to member: the reader hands field index i and that member to the
// RecordReader, and the writer turns the member into JSON.
template <class S, class T, T S::*M>
FieldDef<S> field(const char* key) {
  return {key, [](base::RecordReader& r, std::size_t i, S& out) { r.read(i, out.*M); },
          [](const S& s) -> OrderedJson {
            // An optional text is written as the text or as null, so a set but empty string stays
            // "" and is not turned into null; every other member type goes straight into
            // OrderedJson.
            if constexpr (std::is_same_v<T, std::optional<std::string>>) {
              return s.*M ? OrderedJson(*(s.*M)) : OrderedJson(nullptr);
            } else {
              return OrderedJson(s.*M);
            }
          }};
}
// The stringized member name is the JSON key, so renaming a member renames its key; records stored
// earlier keep the old key, which the reader then skips as unknown.
#define ZV_FIELD(S, name) field<S, decltype(S::name), &S::name>(#name)

template <class S>
struct SectionDef;

template <>
struct SectionDef<ReadingSettings> {
  using S = ReadingSettings;
  static constexpr const char* name = "ReadingSettings";
  // Key order here is the order in which the keys are written.
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, defaultZoom),         ZV_FIELD(S, viewMode),           ZV_FIELD(S, theme),
      ZV_FIELD(S, pageSpacing),         ZV_FIELD(S, reopenLastDocument), ZV_FIELD(S, clickToDefine),
      ZV_FIELD(S, translationFontSize),
  };
};

template <>
struct SectionDef<TranslationSettings> {
  using S = TranslationSettings;
  static constexpr const char* name = "TranslationSettings";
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
  static constexpr const char* name = "AiSettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, provider),      ZV_FIELD(S, quality),     ZV_FIELD(S, contextSize),
      ZV_FIELD(S, fastModel),     ZV_FIELD(S, strongModel), ZV_FIELD(S, visionModel),
      ZV_FIELD(S, openaiBaseUrl), ZV_FIELD(S, openaiModel), ZV_FIELD(S, useOwnKey),
  };
};

template <>
struct SectionDef<PrivacySettings> {
  using S = PrivacySettings;
  static constexpr const char* name = "PrivacySettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, storeTranslations),
      ZV_FIELD(S, sendSurroundingContext),
  };
};

template <>
struct SectionDef<LibrarySettings> {
  using S = LibrarySettings;
  static constexpr const char* name = "LibrarySettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, copyImportedFiles),
      ZV_FIELD(S, lastDocumentId),
  };
};

template <>
struct SectionDef<LearningSettings> {
  using S = LearningSettings;
  static constexpr const char* name = "LearningSettings";
  static inline const FieldDef<S> fields[] = {
      ZV_FIELD(S, languages), ZV_FIELD(S, level),   ZV_FIELD(S, onboarded),
      ZV_FIELD(S, tip),       ZV_FIELD(S, starter),
  };
};
#undef ZV_FIELD

template <class S>
base::Result<S, std::string> read_section(const Json& v) {
  using Def = SectionDef<S>;
  std::vector<std::string_view> keys;
  for (const auto& field : Def::fields) keys.emplace_back(field.key);
  base::RecordReader r(v, Def::name, std::move(keys), base::RecordReader::Form::Keyed,
                       base::RecordReader::Naming::Value);
  // Value-initialized so each member starts at its declared default; a key the text lacks leaves
  // that default in place.
  S out{};
  // i counts entries in table order, the same order in which the keys vector was built, so index i
  // always names field.key.
  std::size_t i = 0;
  for (const auto& field : Def::fields) field.read(r, i++, out);
  return r.finish(std::move(out));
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
  // The six section keys, in the order of the read_record indices below; each index must stay in
  // step with its place in this list.
  base::RecordReader r(value, "Settings",
                       {"reading", "translation", "ai", "privacy", "library", "learning"},
                       base::RecordReader::Form::Keyed, base::RecordReader::Naming::Value);
  Settings s;
  r.read_record(0, s.reading, read_section<ReadingSettings>);
  r.read_record(1, s.translation, read_section<TranslationSettings>);
  r.read_record(2, s.ai, read_section<AiSettings>);
  r.read_record(3, s.privacy, read_section<PrivacySettings>);
  r.read_record(4, s.library, read_section<LibrarySettings>);
  r.read_record(5, s.learning, read_section<LearningSettings>);
  return r.finish(std::move(s));
}

base::Result<Settings, std::string> read_settings_json(std::string_view text) {
  // A text that does not parse fails with the parser's message before any field is read.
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

AppResult<std::optional<std::string>> read_setting_value(database::Connection& db,
                                                         std::string_view key) {
  auto stmt = ZV_TRY(database::prepare(db, "SELECT value FROM settings WHERE key = ?1"));
  stmt.bind(1, key);
  return database::app_result(
      stmt.query_one([](database::Statement& row) { return row.column_text(0); }));
}

AppResult<void> write_setting_value(database::Connection& db, std::string_view key,
                                    std::string_view value) {
  // Upsert: a second write of the same key replaces its value, so the table keeps one row per key.
  auto stmt = ZV_TRY(
      database::prepare(db,
                        "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
                        "             ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  stmt.bind(1, key).bind(2, value);
  return database::run(stmt);
}

AppResult<void> delete_setting_value(database::Connection& db, std::string_view key) {
  // Deleting a key that has no row is not an error.
  auto stmt = ZV_TRY(database::prepare(db, "DELETE FROM settings WHERE key = ?1"));
  stmt.bind(1, key);
  return database::run(stmt);
}

AppResult<Settings> load_settings(database::Connection& db) {
  auto text = ZV_TRY(read_setting_value(db, "app"));
  // With no row, defaults are answered and nothing is written; the row first appears on a store.
  if (!text) return Settings{};
  auto settings = read_settings_json(std::string_view(*text));
  // An unreadable row is logged and answered as defaults but left in the table; a later
  // update_settings stores those defaults plus its change over it.
  if (!settings) {
    ZV_WARN(kSettingsTarget, "settings unreadable; using defaults",
            {base::log::plain("error", settings.error())});
    return Settings{};
  }
  return std::move(*settings);
}

AppResult<void> store_settings(database::Connection& db, const Settings& s) {
  return write_setting_value(db, "app", write_settings_json(s));
}

AppResult<Settings> load_settings(AppState& state) {
  auto db = ZV_TRY(lock_db(state));
  return load_settings(*db);
}

AppResult<Settings> update_settings(AppState& state, const std::function<void(Settings&)>& change) {
  // The guard db lives until return, so no other update can load between this load and the store
  // below; a failed lock or load returns before change runs.
  auto db = ZV_TRY(lock_db(state));
  Settings s = ZV_TRY(load_settings(*db));
  change(s);
  // The whole record is rewritten from the struct, so unknown keys that were in the stored text
  // are not kept.
  ZV_CHECK(store_settings(*db, s));
  return s;
}

AppResult<Settings> save_user_settings(AppState& state, Settings incoming) {
  // The last book is recorded by opening books, never by the settings dialog.
  return update_settings(state, [&](Settings& s) {
    // Example: a stored lastDocumentId of "doc-1" and an incoming null give a stored record equal
    // to incoming except for "doc-1".
    auto last = std::move(s.library.lastDocumentId);
    s = std::move(incoming);
    s.library.lastDocumentId = std::move(last);
  });
}

}  // namespace zorvane
