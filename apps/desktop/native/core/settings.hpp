#pragma once
// The user's settings: one JSON record in the settings table under the key "app".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/app_base/error.hpp"

namespace zorvane::database {
class Connection;
}

namespace zorvane {

struct AppState;

struct ReadingSettings {
  std::string defaultZoom = "fit-width";
  std::string viewMode = "continuous";
  std::string theme = "system";
  std::uint32_t pageSpacing = 16;
  bool reopenLastDocument = true;
  std::string clickToDefine = "click";
  std::uint32_t translationFontSize = 15;
  bool operator==(const ReadingSettings&) const = default;
};

struct TranslationSettings {
  std::string targetLanguage = "en";
  bool targetSet = false;
  std::string style = "natural";
  bool autoTranslateScannedPages = false;
  bool operator==(const TranslationSettings&) const = default;
};

struct AiSettings {
  std::string provider = "anthropic";
  std::string quality = "automatic";
  std::string contextSize = "paragraph";
  std::optional<std::string> fastModel;
  std::optional<std::string> strongModel;
  std::optional<std::string> visionModel;
  std::string openaiBaseUrl = "https://api.openai.com/v1";
  std::string openaiModel;
  bool useOwnKey = false;
  bool operator==(const AiSettings&) const = default;
};

struct PrivacySettings {
  bool storeTranslations = true;
  bool sendSurroundingContext = true;
  bool operator==(const PrivacySettings&) const = default;
};

struct LibrarySettings {
  bool copyImportedFiles = false;
  std::optional<std::string> lastDocumentId;
  bool operator==(const LibrarySettings&) const = default;
};

struct LearningSettings {
  std::vector<std::string> languages;
  std::string level;
  bool onboarded = false;
  std::string tip;
  std::string starter;
  bool operator==(const LearningSettings&) const = default;
};

struct Settings {
  ReadingSettings reading;
  TranslationSettings translation;
  AiSettings ai;
  PrivacySettings privacy;
  LibrarySettings library;
  LearningSettings learning;
  bool operator==(const Settings&) const = default;
};

// The reading rules: unknown keys skipped, missing ones defaulted, wrong types,
// duplicates and bad numbers refused as a whole. The error is the reader's complaint.
base::Result<Settings, std::string> read_settings_json(const base::Json& value);
base::Result<Settings, std::string> read_settings_json(std::string_view text);
// Compact, every key in declared order.
base::OrderedJson settings_to_json(const Settings& s);
std::string write_settings_json(const Settings& s);

// On a connection whose lock the caller holds.
AppResult<Settings> load_settings(database::Connection& db);
// One row of the settings table by key (the app's settings are "app"; features keep
// their own keys, such as the language packs' offline copy).
AppResult<std::optional<std::string>> read_setting_value(database::Connection& db,
                                                         std::string_view key);
AppResult<void> write_setting_value(database::Connection& db, std::string_view key,
                                    std::string_view value);
AppResult<void> delete_setting_value(database::Connection& db, std::string_view key);
AppResult<void> store_settings(database::Connection& db, const Settings& s);

// Locking forms.
AppResult<Settings> load_settings(AppState& state);
// Loads, changes and stores under one hold of the database lock, so
// overlapping updates cannot undo each other. Answers the stored record.
AppResult<Settings> update_settings(AppState& state, const std::function<void(Settings&)>& change);
// Replaces the record with what the user saved, keeping the last opened book.
AppResult<Settings> save_user_settings(AppState& state, Settings incoming);

}  // namespace zorvane
