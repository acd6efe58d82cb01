#pragma once
// The one fake product server of the tests: it answers on 127.0.0.1 as the product
// server does, keeps the sessions it handed out, and records every request. Account,
// configuration and feedback endpoints are built in; the AI, discovery, sync and tutor
// tests add theirs on http() (they share the same base URL), and can check a bearer
// token with account_token_valid / guest_token_valid.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_http_server.hpp"

namespace zorvane::test_support {

class FakeProductServer {
 public:
  // The code every e-mail address is sent; the verify endpoint accepts only it.
  static constexpr std::string_view kCode = "123456";

  FakeProductServer();
  FakeHttpServer& http() { return http_; }
  std::string url() const { return http_.url(); }
  int port() const { return http_.port(); }

  // The account object "/v1/me" and "/v1/auth/verify" answer (the e-mail is the one
  // signed in with, unless the object names its own).
  void set_user(nlohmann::json user);
  void set_config(nlohmann::json config);
  // The answer of GET /v1/packs (404 until set).
  void set_packs(nlohmann::json packs);
  // GET /v1/starter-books/{id}.pdf answers these bytes (404 for other ids).
  void add_starter_book(std::string id, std::string pdf);
  // "expires_in" of every token answer; nullopt leaves it out.
  void set_expires_in(std::optional<long long> seconds);

  // The next request to method + path gets `response` instead of the normal answer
  // (queued: each call adds one).
  void answer_once(const std::string& method, const std::string& path, ScriptedResponse response);
  // Makes every access token handed out so far unknown, as after their expiry on the server.
  void forget_access_tokens();
  // Makes every refresh token unknown: refreshes are answered signed_out.
  void forget_refresh_tokens();

  // The AI service answers a live session's bearer (else 401 signed_out): translate and
  // assist stream one "delta" event per piece, then "done" with the model; word, vision
  // and lines answer the JSON object set for their path.
  // `pace`: the time before each piece, for a stream that lasts as a model's does.
  void set_ai_stream(std::vector<std::string> pieces, std::string model,
                     std::chrono::milliseconds pace = {});
  void set_ai_answer(const std::string& path, nlohmann::json answer);
  // One server-sent event, and a stream whose bytes go out as the given writes.
  static std::string sse_event(std::string_view name, std::string_view data);
  static ScriptedResponse event_stream(const std::vector<std::string>& writes,
                                       std::chrono::milliseconds pace = {});

  // The tutor's web socket at "/v1/ai/live" (account bearer, else 401 signed_out). A client
  // message of a given "type" makes the server act in order; by default "start" is
  // answered {"type":"ready"} and "audio" is echoed as {"type":"audio","data":…}.
  struct TutorAction {
    enum class Kind { Text, Binary, Ping, Close, Drop };
    Kind kind = Kind::Text;
    std::string data;
  };
  void on_tutor_message(const std::string& type, std::vector<TutorAction> actions);
  // From now on the tutor greets a "start" and then says nothing at all, whatever it is sent
  // (no echo either): a session it keeps open ends only by the client.
  void quiet_tutor();
  // The next tutor connection is recorded in tutor_sessions() at once but answers the
  // opening handshake only after release_tutor_accept() (or 30 seconds).
  void hold_next_tutor_accept();
  void release_tutor_accept();
  // Every tutor connection, in order of opening: its frames as received, texts as sent
  // and a close frame as "<close>", then "<gone>" once the connection has ended.
  std::vector<std::vector<std::string>> tutor_sessions() const;
  bool wait_for_tutor(const std::function<bool(const std::vector<std::vector<std::string>>&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The client's port of every tutor connection, in the same order: it names the client's
  // own socket, whose options a test can then read.
  std::vector<int> tutor_client_ports() const;

  bool account_token_valid(std::string_view bearer_header) const;
  bool guest_token_valid(std::string_view bearer_header) const;

  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  // Recorded requests to one path, in order.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::vector<nlohmann::json> feedback() const;
  std::set<std::string> install_ids() const;
  bool account_deleted() const;

  // Sync mailbox. Each account sign-in is a device ("device-1", "device-2", … in
  // sign-in order, kept by its refreshes); changes and books posted by a device wait in
  // the inboxes of the account's other devices until acknowledged.
  std::vector<nlohmann::json> inbox(const std::string& device) const;
  void add_inbox_item(const std::string& device, nlohmann::json item);
  // Uploaded PDFs by inbox id.
  std::map<std::string, std::string> pdfs() const;
  // Replaces the stored bytes of one PDF; nullopt drops it (its download answers 404, as
  // once the server has deleted it).
  void set_pdf(const std::string& id, std::optional<std::string> bytes);
  // Every id a device acknowledged, in order.
  std::vector<nlohmann::json> acked(const std::string& device) const;
  // Items per inbox answer (50 unless set).
  void set_inbox_page(std::size_t items);
  // A POST of changes whose body is larger is answered 413, as a server's body limit does;
  // nullopt (the start) takes any size.
  void set_changes_body_limit(std::optional<std::size_t> bytes);

  // Inbox items given as raw JSON text (one a JSON library could not hold, or no object at
  // all), served as they are after the device's other items; "{read}" in the text stands for
  // the number of the read that serves it, so such an item changes on every read. Only an
  // acknowledgement of `id` removes one; with nullopt none does, as for an item whose id a
  // client cannot echo.
  void add_raw_inbox_item(const std::string& device, std::string text,
                          std::optional<nlohmann::json> id = std::nullopt);
  // The same, removed only by an acknowledgement whose list holds `id_text` written byte for
  // byte (as a compact list writes it), as a server matches ids no JSON library reads alike.
  void add_raw_inbox_item_acked_as(const std::string& device, std::string text,
                                   std::string id_text);
  // Inbox reads past this many are answered 503, so a client that would read for ever stops.
  void set_inbox_read_limit(std::size_t reads);

  static ScriptedResponse error(int status, const std::string& code,
                                const std::string& message = {});

  // Sessions of one device renewing at once: the next refreshes wait until `count` of them
  // have arrived, or until `timeout` after the first, and are then answered as usual (each
  // refresh token is taken once; a used one is refused signed_out).
  void hold_refreshes(std::size_t count, std::chrono::milliseconds timeout);

 private:
  struct Session {
    bool account = false;
    std::string email;
    std::string device;
  };
  struct Device {
    std::string id;
    std::string email;
    std::string name;
  };
  std::optional<ScriptedResponse> route_sync(const RecordedRequest& request,
                                             const Session& session);
  nlohmann::json token_answer(bool account, const std::string& email,
                              const std::string& device = {});
  ScriptedResponse route(const RecordedRequest& request);
  std::optional<Session> bearer_session(const RecordedRequest& request) const;
  void serve_tutor(int fd, const RecordedRequest& request);
  void tutor_frame(std::size_t connection, std::string frame);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::vector<ScriptedResponse>> once_;
  std::map<std::string, Session> access_;
  std::map<std::string, Session> refresh_;
  std::set<std::string> install_ids_;
  std::vector<nlohmann::json> feedback_;
  nlohmann::json user_;
  nlohmann::json config_ = nlohmann::json::object();
  std::vector<std::string> ai_pieces_ = {"Bon", "jour"};
  std::string ai_model_ = "zorvane-reader-1";
  std::chrono::milliseconds ai_pace_{0};
  std::map<std::string, nlohmann::json> ai_answers_;
  std::map<std::string, std::vector<TutorAction>> tutor_actions_;
  std::vector<std::vector<std::string>> tutor_sessions_;
  std::vector<int> tutor_client_ports_;
  bool tutor_hold_next_ = false;
  bool tutor_quiet_ = false;
  bool tutor_released_ = false;
  mutable std::condition_variable tutor_changed_;
  std::optional<long long> expires_in_ = 900;
  std::optional<nlohmann::json> packs_;
  std::map<std::string, std::string> starter_books_;
  std::size_t issued_ = 0;
  bool deleted_ = false;
  std::vector<Device> devices_;
  std::map<std::string, std::vector<nlohmann::json>> inboxes_;
  std::map<std::string, std::string> pdfs_;
  std::map<std::string, std::vector<nlohmann::json>> acked_;
  std::size_t inbox_page_ = 50;
  std::optional<std::size_t> changes_body_limit_;
  std::size_t items_made_ = 0;
  void hold_refresh(std::unique_lock<std::mutex>& lock);
  std::size_t refresh_hold_ = 0;  // 0: refreshes are answered at once
  std::size_t refresh_arrivals_ = 0;
  std::chrono::milliseconds refresh_hold_timeout_{0};
  std::chrono::steady_clock::time_point refresh_hold_until_;
  std::condition_variable refresh_arrived_;
  struct RawItem {
    std::string text;
    std::optional<nlohmann::json> id;
    std::optional<std::string> id_text;
  };
  std::map<std::string, std::vector<RawItem>> raw_inboxes_;
  std::optional<std::size_t> inbox_read_limit_;
  std::size_t inbox_reads_ = 0;
  std::size_t reads_served_ = 0;

  FakeHttpServer http_;  // last: its threads stop before the state above goes
};

}  // namespace zorvane::test_support
