/*
 * Reads and writes the page–shell wire messages. parse_page_call validates the call envelope
 * strictly, including duplicate keys. When that parse fails, it reparses leniently so the refusal
 * can still carry the call id and, for argument errors, the command name. The writers emit compact
 * JSON, with invalid UTF-8 replaced by U+FFFD. Value replies are built by appending the value
 * after reply_head, so the value is serialized once, in place.
 */
#include "native/shell/ipc_message.hpp"

#include "base/ipc.hpp"

namespace zorvane::shell {

namespace {

// Ids are JavaScript numbers: non-negative integers up to 2^53.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// A parsed integer may be held as either unsigned or signed, so both are checked. Floats, strings
// and negatives give nullopt. For example, 9007199254740991 is accepted and 9007199254740992 is
// not.
std::optional<std::uint64_t> safe_id(const base::Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= kMaxSafeInteger) return n;
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= kMaxSafeInteger) {
      return static_cast<std::uint64_t>(n);
    }
  }
  return std::nullopt;
}

std::string bad_message(std::string_view why) { return "invalid IPC message: " + std::string(why); }

std::string dump(const base::OrderedJson& j) {
  // An indent of -1 gives compact output. The replace handler substitutes U+FFFD for bad UTF-8
  // instead of throwing.
  return j.dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
}

// A successful reply up to its value.
std::string reply_head(std::uint64_t id) {
  // The object is left open: callers append the value and then the closing brace.
  return R"({"type":"reply","id":)" + std::to_string(id) + R"(,"ok":true,"value":)";
}

}  // namespace

base::Result<PageCall, BadPageCall> parse_page_call(std::string_view text) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) {
    // The envelope may still name its call: answer it rather than leave the page waiting.
    auto lenient = base::Json::parse(text, nullptr, false);
    std::optional<std::uint64_t> id;
    std::string cmd;
    if (lenient.is_object()) {
      if (auto it = lenient.find("id"); it != lenient.end()) id = safe_id(*it);
      if (auto it = lenient.find("cmd"); it != lenient.end() && it->is_string()) cmd = *it;
    }
    const auto& e = parsed.error();
    // The args-specific wording needs the recovered command name. For
    // {"id":5,"cmd":"x","args":{"a":1,"a":2}} the refusal is id 5 with "invalid args for command
    // `x`: duplicate key `a`".
    if (e.top_key == "args" && !cmd.empty()) {
      return base::err(BadPageCall{id, "invalid args for command `" + cmd + "`: " + e.message});
    }
    return base::err(BadPageCall{id, bad_message(e.message)});
  }
  base::Json& m = *parsed;
  // A non-object has no id to recover.
  if (!m.is_object())
    return base::err(BadPageCall{std::nullopt, bad_message("expected an object")});

  PageCall call;
  auto id_it = m.find("id");
  auto id = id_it == m.end() ? std::nullopt : safe_id(*id_it);
  // A missing or invalid id means the page cannot be answered by id.
  if (!id) return base::err(BadPageCall{std::nullopt, bad_message("`id` must be a call number")});
  call.id = *id;

  auto cmd_it = m.find("cmd");
  if (cmd_it == m.end() || !cmd_it->is_string() || cmd_it->get_ref<const std::string&>().empty()) {
    // From here on, every refusal carries the known id.
    return base::err(BadPageCall{id, bad_message("`cmd` must be a command name")});
  }
  call.cmd = cmd_it->get<std::string>();

  // An absent or null args keeps the default empty object.
  if (auto it = m.find("args"); it != m.end() && !it->is_null()) {
    if (!it->is_object()) {
      return base::err(BadPageCall{
          id, "invalid args for command `" + call.cmd + "`: expected an object of arguments"});
    }
    call.args = std::move(*it);
  }

  if (auto it = m.find("channels"); it != m.end() && !it->is_null()) {
    if (!it->is_object()) {
      return base::err(BadPageCall{id, bad_message("`channels` must be an object")});
    }
    for (auto& [key, value] : it->items()) {
      // Channel ids follow the same rules as call ids.
      auto channel = safe_id(value);
      if (!channel) {
        return base::err(BadPageCall{id, bad_message("channel `" + key + "` must be a number")});
      }
      call.channels.emplace(key, *channel);
    }
  }
  return call;
}

std::string reply_value_message(std::uint64_t id, const base::OrderedJson& value) {
  // The value is written in place: wrapping it in the message object would copy it whole
  // (a library of thousands of books).
  std::string out = reply_head(id);
  out += dump(value);
  out += '}';
  return out;
}

std::string reply_text_message(std::uint64_t id, std::string_view value_text) {
  std::string out = reply_head(id);
  out.reserve(out.size() + value_text.size() + 1);
  // The text is appended unchecked, so the caller must supply complete compact JSON.
  out += value_text;
  out += '}';
  return out;
}

std::string reply_bytes_message(std::uint64_t id, std::string_view path) {
  // A bytes reply carries the path to fetch, not the bytes themselves.
  return dump({{"type", "reply"}, {"id", id}, {"ok", true}, {"bytes", path}});
}

std::string reply_error_message(std::uint64_t id, const base::OrderedJson& error) {
  return dump({{"type", "reply"}, {"id", id}, {"ok", false}, {"error", error}});
}

std::string channel_message(std::uint64_t channel_id, std::uint64_t index,
                            const base::OrderedJson& message) {
  return dump({{"type", "channel"}, {"id", channel_id}, {"index", index}, {"message", message}});
}

std::string event_message(std::string_view event, const base::OrderedJson& payload) {
  return dump({{"type", "event"}, {"event", event}, {"payload", payload}});
}

}  // namespace zorvane::shell
