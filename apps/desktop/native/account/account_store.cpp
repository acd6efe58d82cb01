/*
 * Converts the account between the server's JSON, the text kept in the settings table under
 * "account", and Account. Answers from the server are read leniently: an unreadable voice record
 * gives the default limits. Stored rows are read strictly: any bad member makes the row count as
 * absent. read_voice serves both readers and accepts an object or a positional array.
 */
#include "native/account/account_store.hpp"

#include <limits>

#include "base/json_values.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"

namespace zorvane::account {

namespace {

constexpr std::string_view kAccountKey = "account";

bool read_u32(const base::Json& v, std::uint32_t& out) {
  // Accepts unsigned numbers and non-negative integers only, so -1 and 2.5 are refused.
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    return false;
  }
  const auto n = v.get<std::uint64_t>();
  // 4294967295 is accepted and 4294967296 is refused.
  if (n > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool read_bool(const base::Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// nullopt when the value is not a readable voice record.
std::optional<VoiceAccess> read_voice(const base::Json& v) {
  // Starts from the defaults (30 seconds, 10 minutes), so members that are absent keep them.
  VoiceAccess voice;
  if (v.is_object()) {
    for (const auto& [name, member] : v.items()) {
      bool ok = true;
      if (name == "available")
        ok = read_bool(member, voice.available);
      else if (name == "maxRecordingSeconds")
        ok = read_u32(member, voice.max_recording_seconds);
      else if (name == "live")
        ok = read_bool(member, voice.live);
      else if (name == "liveMaxMinutes")
        ok = read_u32(member, voice.live_max_minutes);
      // Unknown names are skipped. A known name holding the wrong type spoils the whole record, so
      // {"live":"true"} gives nullopt.
      if (!ok) return std::nullopt;
    }
    return voice;
  }
  if (v.is_array()) {
    // Positional form: [true,45] gives {true, 45, false, 10}, while five elements are refused.
    if (v.size() > 4) return std::nullopt;
    bool ok = true;
    if (v.size() > 0) ok = ok && read_bool(v[0], voice.available);
    if (v.size() > 1) ok = ok && read_u32(v[1], voice.max_recording_seconds);
    if (v.size() > 2) ok = ok && read_bool(v[2], voice.live);
    if (v.size() > 3) ok = ok && read_u32(v[3], voice.live_max_minutes);
    if (!ok) return std::nullopt;
    return voice;
  }
  // Any other type, null included, is unreadable. read_account then uses the defaults, and
  // read_stored_account drops the row.
  return std::nullopt;
}

}  // namespace

AppResult<Account> read_account(const base::Json& value) {
  auto id = base::json_string_member(value, "id");
  auto email = base::json_string_member(value, "email");
  auto plan = base::json_string_member(value, "plan");
  // id, email and plan are all required; no default stands in for them.
  if (!id || !email || !plan) {
    return base::err(AppError::invalid_response(std::string(kIncompleteAccount)));
  }
  Account account{std::move(*id), std::move(*email), std::move(*plan), {}, {}};
  account.plan_name = base::json_string_member(value, "planName");
  if (const auto* voice = base::json_member(value, "voice")) {
    // An unreadable voice record falls back to the defaults instead of refusing the account.
    account.voice = read_voice(*voice).value_or(VoiceAccess{});
  }
  return account;
}

base::OrderedJson account_to_json(const Account& a) {
  // Every member is written, the voice record in full, so read_stored_account reads the output
  // back to an equal Account.
  base::OrderedJson voice = base::OrderedJson::object();
  voice["available"] = a.voice.available;
  voice["maxRecordingSeconds"] = a.voice.max_recording_seconds;
  voice["live"] = a.voice.live;
  voice["liveMaxMinutes"] = a.voice.live_max_minutes;
  base::OrderedJson out = base::OrderedJson::object();
  out["id"] = a.id;
  out["email"] = a.email;
  out["plan"] = a.plan;
  out["planName"] = a.plan_name ? base::OrderedJson(*a.plan_name) : base::OrderedJson(nullptr);
  out["voice"] = std::move(voice);
  return out;
}

std::string write_account_json(const Account& account) {
  // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing. The output is
  // compact, and non-ASCII text is left unescaped.
  return account_to_json(account).dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

std::optional<Account> read_stored_account(std::string_view text) {
  // The strict reader refuses a member given twice and anything after the JSON.
  auto parsed = base::parse_json_strict(text);
  // Unparsable text and non-objects count as no account.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const base::Json& v = *parsed;
  auto id = base::json_string_member(v, "id");
  auto email = base::json_string_member(v, "email");
  auto plan = base::json_string_member(v, "plan");
  if (!id || !email || !plan) return std::nullopt;
  Account account{std::move(*id), std::move(*email), std::move(*plan), {}, {}};
  if (const auto* name = base::json_member(v, "planName")) {
    if (name->is_string())
      account.plan_name = name->get<std::string>();
    else if (!name->is_null())
      return std::nullopt;
  }
  if (const auto* stored_voice = base::json_member(v, "voice")) {
    auto voice = read_voice(*stored_voice);
    // Unlike read_account, a bad voice record rejects the stored row.
    if (!voice) return std::nullopt;
    account.voice = *voice;
  }
  return account;
}

AppResult<void> store_account(AppState& state, const Account& account) {
  // Serialized before the database lock is taken, so the lock covers only the write.
  const std::string json = write_account_json(account);
  auto db = ZV_TRY(lock_db(state));
  return write_setting_value(*db, kAccountKey, json);
}

std::optional<Account> load_stored_account(AppState& state) {
  auto db = lock_db(state);
  if (!db) return std::nullopt;
  auto text = read_setting_value(**db, kAccountKey);
  // A failed read, a missing row or a null value all count as no account.
  if (!text || !*text) return std::nullopt;
  return read_stored_account(**text);
}

AppResult<void> forget_stored_account(AppState& state) {
  auto db = ZV_TRY(lock_db(state));
  return delete_setting_value(*db, kAccountKey);
}

}  // namespace zorvane::account
