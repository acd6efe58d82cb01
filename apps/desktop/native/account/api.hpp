#pragma once
// The product API: where it is, the request helper of the account calls, and the
// rule that turns its answers into a value or an error. Nothing here retries.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/json_reader.hpp"
#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/app_base/identity.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::account {

using ::zorvane::kAppVersion;
inline constexpr std::string_view kBuiltInApiBase = "https://api.zorvane.app";
inline constexpr const char* kApiBaseVariable = "ZORVANE_API";
// The device words this build sends with a sign-in.
inline constexpr std::string_view kDeviceName = "Linux";
inline constexpr std::string_view kPlatform = "linux";
inline constexpr std::string_view kServerErrorMessage = "The server returned an error.";
// The most a JSON answer of the product API may hold (configuration, sign-in, account,
// packs, feedback, sync's small answers): the largest honest one is a few kilobytes.
inline constexpr std::uint64_t kMaxApiAnswer = 4ull << 20;

// How the JSON text of an answer is read: at most 32 levels deep and 64 MB in memory, far
// past every honest answer (3 levels, a few kilobytes) and short of what a hostile 4 MB of
// brackets would cost.
base::JsonReadOptions api_json_bounds();

// ZORVANE_API when it is valid UTF-8 and not blank, else the built-in base; trailing
// slashes removed. Read afresh on every call.
std::string api_base_url();

// A status and the body as far as it arrived; `body_complete` false when the transfer
// failed after the status came in.
struct ApiAnswer {
  int status = 0;
  std::string body;
  bool body_complete = true;
};

// What a caller takes from a 2xx answer: its value, or only that the call succeeded. For the
// latter the status is the whole answer: a body that broke off or ran past its cap after it
// changes nothing (the server has done what was asked).
enum class AnswerUse : std::uint8_t { value, status };

AppResult<base::Json> decode_api_answer(const ApiAnswer& answer, AnswerUse use = AnswerUse::value);

// One exchange of `request` on the client, by the rules every product API call shares: a
// transport failure before the status is offline; the body of a 2xx answer goes to `on_body`
// piece by piece as it arrives (false stops the transfer, and the call has succeeded: the
// caller knows why it stopped), and one that breaks off or runs out of time is offline unless
// only the status is used; any other status is that answer's error, judged by its body as far
// as it arrived (up to the cap of an API answer). A body past the request's cap is refused
// whole: kind provider, with the status and the cap.
AppResult<void> exchange_api_call(const base::http::Client& client,
                                  const base::http::Request& request,
                                  const std::function<bool(std::string_view)>& on_body,
                                  AnswerUse use = AnswerUse::value);
// exchange_api_call with the 2xx body held and read as JSON, in time linear in its length.
AppResult<base::Json> send_and_decode(const base::http::Client& client,
                                      const base::http::Request& request,
                                      AnswerUse use = AnswerUse::value);
// Whether `error` is that refusal of an answer past its cap.
bool is_answer_too_large(const AppError& error);

// The longest an account call takes, from connecting to the answer's last byte.
inline constexpr std::chrono::seconds kApiRequestTimeout{20};

// Account calls: x-app-version, optional JSON body and bearer token, kApiRequestTimeout.
AppResult<base::Json> api_request(AppState& state, std::string_view method, std::string_view path,
                                  const std::optional<base::Json>& body,
                                  const std::optional<std::string>& token,
                                  AnswerUse use = AnswerUse::value);

// The JSON text of a request body (objects' keys in byte order).
std::string json_body(const base::Json& body);

}  // namespace zorvane::account
