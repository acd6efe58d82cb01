#pragma once
// The bridge's wire format: the page's call messages in, the shell's messages out.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane::shell {

// {"id": N, "cmd": "…", "args": {…}, "channels": {"<argKey>": <channel id>}}
struct PageCall {
  std::uint64_t id = 0;
  std::string cmd;
  base::Json args = base::Json::object();
  std::map<std::string, std::uint64_t, std::less<>> channels;
};

// A message of the wrong shape: the refusal to answer it with, when it names a call id.
struct BadPageCall {
  std::optional<std::uint64_t> id;
  std::string refusal;
};

base::Result<PageCall, BadPageCall> parse_page_call(std::string_view text);

// The shell's messages to the page, each the JSON text of one object. Text that
// is not UTF-8 is carried with U+FFFD in place of the bad bytes.
std::string reply_value_message(std::uint64_t id, const base::OrderedJson& value);
// The same reply for a value already written as compact JSON text.
std::string reply_text_message(std::uint64_t id, std::string_view value_text);
std::string reply_bytes_message(std::uint64_t id, std::string_view path);
std::string reply_error_message(std::uint64_t id, const base::OrderedJson& error);
std::string channel_message(std::uint64_t channel_id, std::uint64_t index,
                            const base::OrderedJson& message);
std::string event_message(std::string_view event, const base::OrderedJson& payload);

}  // namespace zorvane::shell
