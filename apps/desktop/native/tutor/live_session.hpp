#pragma once
// The live tutor: one web socket per session to the product server, relaying JSON
// messages between the front end and the server until either side ends it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/ipc.hpp"
#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/core/state.hpp"

namespace zorvane::tutor {

// Connecting (the host-name lookup, TCP, TLS and the opening handshake together) gives up
// after this long, unless the caller gives a deadline of its own.
inline constexpr std::chrono::milliseconds kConnectDeadline{15'000};

inline constexpr std::string_view kOwnKeyRefusal =
    "The tutor works with Zorvane's AI. Choose it in Settings → AI.";
inline constexpr std::string_view kCouldNotStart = "The tutor couldn't start.";

// The server answered the opening handshake with a status other than 101.
struct Refused {
  std::uint16_t status = 0;
  base::Json body;  // null when absent or not JSON
};
// Anything else that kept the socket from opening.
struct Transport {
  std::string text;
};
using LiveConnectFailure = std::variant<Refused, Transport>;

// "http…" → "ws…", "https…" → "wss…", then "/v1/ai/live"; any other base is kept as written.
std::string live_socket_url(std::string_view api_base);

AppError live_start_error(const LiveConnectFailure& failure);

// The next session number; 0 when the slot's lock is poisoned.
std::uint64_t number_live_session(AppState& state);

// Runs a whole session; an error only when it could not start. `number` is the one the
// session took when it was asked for (0: take one now). The session also ends, as a stop
// would end it, when the page that opened `channel` goes.
AppResult<void> run_live_session(AppState& state, base::Json start, base::ipc::Channel& channel,
                                 std::uint64_t number = 0,
                                 std::chrono::milliseconds connect_deadline = kConnectDeadline);

// live_tutor_send: queued for the registered session, or dropped when there is none.
AppResult<void> send_to_live_session(AppState& state, std::string text);
// live_tutor_stop: ends the registered session and every one still starting.
AppResult<void> stop_live_sessions(AppState& state);

// The dropped report: the end of a session the server did not end itself.
base::OrderedJson dropped_report();

// Extra roots trusted beside the built-in ones (PEM), for a test server's certificate.
void trust_extra_roots_for_tests(std::string pem);
// Runs before each host-name lookup, on the lookup's thread, with the host: a test holds
// lookups there as a resolver that does not answer would. Empty: none.
void hold_host_lookups_for_tests(std::function<void(const std::string& host)> hold);

}  // namespace zorvane::tutor
