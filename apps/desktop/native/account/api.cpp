#include "native/account/api.hpp"

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/json_values.hpp"
#include "base/text.hpp"
#include "native/core/state.hpp"

namespace zorvane::account {

namespace {

constexpr std::string_view kAnswerTooLarge = "The server's answer was larger than ";

// The JSON reader keeps the last of a member given twice, which would hide a voice record
// read twice. Such a record is dropped instead, so the account gets the default voice
// limits: a "voice" given twice, or a voice object with a member given twice.
class VoiceGuard {
 public:
  bool operator()(int, base::Json::parse_event_t event, base::Json& parsed) {
    using Event = base::Json::parse_event_t;
    switch (event) {
      case Event::key: {
        auto& frame = frames_.back();
        auto name = parsed.get<std::string>();
        if (!frame.keys.insert(name).second) {
          frame.repeated = true;
          if (name == "voice") frame.voice_repeated = true;
        }
        pending_key_ = std::move(name);
        return true;
      }
      case Event::object_start:
      case Event::array_start:
        frames_.push_back({event == Event::object_start ? pending_key_ : std::string(), {}});
        pending_key_.clear();
        return true;
      case Event::value:
        pending_key_.clear();
        return true;
      case Event::object_end: {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frame.voice_repeated) parsed.erase("voice");
        // Discarded: the enclosing object drops the member.
        return !(frame.repeated && frame.name == "voice" && !frames_.empty());
      }
      case Event::array_end:
        frames_.pop_back();
        return true;
    }
    return true;
  }

 private:
  struct Frame {
    std::string name;  // the member this object is the value of; empty otherwise
    std::set<std::string> keys;
    bool repeated = false;
    bool voice_repeated = false;
  };
  std::vector<Frame> frames_;
  std::string pending_key_;
};

}  // namespace

std::string api_base_url() {
  std::string base(kBuiltInApiBase);
  if (const char* value = std::getenv(kApiBaseVariable)) {
    const std::string_view text(value);
    if (base::text::is_valid_utf8(text) && !base::text::trim(text).empty()) base = text;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

AppResult<base::Json> decode_api_answer(const ApiAnswer& answer) {
  base::Json value = nullptr;
  if (answer.body_complete && !answer.body.empty()) {
    value = base::Json::parse(answer.body, VoiceGuard(), false);
    if (value.is_discarded()) value = nullptr;
  }
  if (answer.status >= 200 && answer.status <= 299) return value;

  return base::err(map_server_error(
      static_cast<std::uint16_t>(answer.status),
      base::json_string_member(value, "error").value_or(std::string()),
      base::json_string_member(value, "message").value_or(std::string(kServerErrorMessage))));
}

bool is_answer_too_large(const AppError& error) {
  return error.variant() == AppError::Variant::Provider &&
         error.text().starts_with(kAnswerTooLarge);
}

AppResult<base::Json> send_and_decode(const base::http::Client& client,
                                      const base::http::Request& request) {
  ApiAnswer answer;
  bool headed = false;
  base::http::StreamHandler handler{[&](int status, const base::http::Headers&) {
                                      headed = true;
                                      answer.status = status;
                                      return true;
                                    },
                                    [&](std::string_view chunk) {
                                      answer.body.append(chunk);
                                      return true;
                                    }};
  auto sent = client.stream(request, handler);
  if (!sent && sent.error().kind == base::http::ErrorKind::TooLarge) {
    return base::err(AppError::provider(
        std::string(kAnswerTooLarge) +
            base::http::size_text(request.max_body.value_or(answer.body.size())) +
            ", more than the app accepts.",
        static_cast<std::uint16_t>(answer.status)));
  }
  if (!sent) {
    if (!headed) return base::err(AppError::offline(sent.error().message));
    answer.body_complete = false;
  }
  return decode_api_answer(answer);
}

std::string json_body(const base::Json& body) {
  return body.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

AppResult<base::Json> api_request(AppState& state, std::string_view method, std::string_view path,
                                  const std::optional<base::Json>& body,
                                  const std::optional<std::string>& token) {
  base::http::Request request;
  request.method = std::string(method);
  request.url = api_base_url() + std::string(path);
  request.headers.emplace_back("x-app-version", std::string(kAppVersion));
  request.timeout = std::chrono::seconds(20);
  request.max_body = kMaxApiAnswer;
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json_body(*body);
  }
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  return send_and_decode(*state.http_client, request);
}

}  // namespace zorvane::account
