/*
 * FakeProductServer's behaviour: one route() handler, installed as the catch-all of the inner
 * FakeHttpServer, answers every request while holding mutex_, so all endpoints see one consistent
 * state. Auth endpoints mint numbered tokens through token_answer into access_ and refresh_, and
 * bearer_session looks them up to gate the other endpoints. Device and sync paths are passed on to
 * route_sync, which keeps per-device inboxes, acknowledgements and uploaded PDFs. A queued
 * answer_once response overrides all of this, and a 101 on the live path hands the socket to
 * serve_tutor. Setters and getters lock mutex_ only for the state they touch.
 */
#include "tests/support/fake_product_server.hpp"

#include <algorithm>

#include "base/json_reader.hpp"
#include "base/json_values.hpp"
#include "base/url.hpp"

namespace zorvane::test_support {

using nlohmann::json;

namespace {

// Parsing is done without exceptions, so an empty or malformed body becomes JSON null and the
// routes never have to catch a parse error.
json body_of(const RecordedRequest& request) {
  auto value = json::parse(request.body, nullptr, false);
  return value.is_discarded() ? json(nullptr) : value;
}

}  // namespace

// Empty parts are left out, e.g. error(404, "not_found", "") answers {"error":"not_found"}.
ScriptedResponse FakeProductServer::error(int status, const std::string& code,
                                          const std::string& message) {
  json body = json::object();
  if (!code.empty()) body["error"] = code;
  if (!message.empty()) body["message"] = message;
  return ScriptedResponse::json(status, body.dump());
}

// A blank line ends each event, e.g. sse_event("done", "{}") gives "event: done\ndata: {}\n\n".
std::string FakeProductServer::sse_event(std::string_view name, std::string_view data) {
  return "event: " + std::string(name) + "\ndata: " + std::string(data) + "\n\n";
}

// Each write becomes its own chunk sent after `pace`, so the client sees the stream arrive in the
// given pieces.
ScriptedResponse FakeProductServer::event_stream(const std::vector<std::string>& writes,
                                                 std::chrono::milliseconds pace) {
  ScriptedResponse r;
  r.framing = Framing::Chunked;
  r.header("Content-Type", "text/event-stream");
  for (const auto& w : writes) r.chunk(w, pace);
  return r;
}

// These fields are read under the lock when each translate or assist request is routed, so a
// change affects only later requests.
void FakeProductServer::set_ai_stream(std::vector<std::string> pieces, std::string model,
                                      std::chrono::milliseconds pace) {
  std::lock_guard lock(mutex_);
  ai_pieces_ = std::move(pieces);
  ai_model_ = std::move(model);
  ai_pace_ = pace;
}

void FakeProductServer::set_ai_answer(const std::string& path, json answer) {
  std::lock_guard lock(mutex_);
  ai_answers_[path] = std::move(answer);
}

// The defaults are a free-plan user and canned word, vision and lines answers. Every plain request
// goes to route(), and an upgrade on the live path that route() answers 101 goes to serve_tutor.
FakeProductServer::FakeProductServer()
    : user_({{"id", "acct-1"},
             {"plan", "free"},
             {"planName", "Free"},
             {"voice", {{"available", true}, {"live", false}}}}) {
  ai_answers_["/v1/ai/word"] =
      json::parse(R"({"analysis":{"surfaceForm":"maisons","lemma":"maison","partOfSpeech":"noun",)"
                  R"("meaning":"houses","otherMeanings":["homes"]},"model":"zorvane-reader-1"})");
  ai_answers_["/v1/ai/vision"] = json::parse(
      R"({"paragraphs":[{"source":"Bonjour","translation":"Hello"}],"sourceLanguage":"fr",)"
      R"("model":"zorvane-vision-1"})");
  ai_answers_["/v1/ai/lines"] =
      json::parse(R"({"lines":[{"id":0,"text":"Bonjour"}],"model":"zorvane-vision-1"})");
  tutor_actions_["start"] = {{TutorAction::Kind::Text, R"({"type":"ready"})"}};
  http_.on_any([this](const RecordedRequest& request) { return route(request); });
  http_.on_upgrade("/v1/ai/live",
                   [this](int fd, const RecordedRequest& request) { serve_tutor(fd, request); });
}

void FakeProductServer::set_user(json user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
}

void FakeProductServer::set_config(json config) {
  std::lock_guard lock(mutex_);
  config_ = std::move(config);
}

void FakeProductServer::set_packs(json packs) {
  std::lock_guard lock(mutex_);
  packs_ = std::move(packs);
}

void FakeProductServer::add_starter_book(std::string id, std::string pdf) {
  std::lock_guard lock(mutex_);
  starter_books_[std::move(id)] = std::move(pdf);
}

void FakeProductServer::set_expires_in(std::optional<long long> seconds) {
  std::lock_guard lock(mutex_);
  expires_in_ = seconds;
}

// Responses queue per method and path and are consumed from the front by route(), one per matching
// request.
void FakeProductServer::answer_once(const std::string& method, const std::string& path,
                                    ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  once_[{method, path}].push_back(std::move(response));
}

// The matching refresh sessions stay, so a client holding a refresh token can still renew.
void FakeProductServer::forget_access_tokens() {
  std::lock_guard lock(mutex_);
  access_.clear();
}

void FakeProductServer::forget_refresh_tokens() {
  std::lock_guard lock(mutex_);
  refresh_.clear();
}

// The caller must hold mutex_, since access_ is read unlocked. Only an exact, case-sensitive
// "Bearer " prefix counts, and the rest of the header is the token looked up.
std::optional<FakeProductServer::Session> FakeProductServer::bearer_session(
    const RecordedRequest& request) const {
  auto header = request.header("authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (!header || header->rfind(kBearer, 0) != 0) return std::nullopt;
  auto it = access_.find(header->substr(kBearer.size()));
  if (it == access_.end()) return std::nullopt;
  return it->second;
}

// Wraps the header in a throwaway request so the same parsing applies as for real requests.
bool FakeProductServer::account_token_valid(std::string_view bearer_header) const {
  std::lock_guard lock(mutex_);
  RecordedRequest r;
  r.headers.emplace_back("authorization", std::string(bearer_header));
  auto s = bearer_session(r);
  return s && s->account;
}

bool FakeProductServer::guest_token_valid(std::string_view bearer_header) const {
  std::lock_guard lock(mutex_);
  RecordedRequest r;
  r.headers.emplace_back("authorization", std::string(bearer_header));
  auto s = bearer_session(r);
  return s && !s->account;
}

// requests() returns a copy, so the matching entries can be moved out of it.
std::vector<RecordedRequest> FakeProductServer::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : http_.requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<json> FakeProductServer::feedback() const {
  std::lock_guard lock(mutex_);
  return feedback_;
}

std::set<std::string> FakeProductServer::install_ids() const {
  std::lock_guard lock(mutex_);
  return install_ids_;
}

bool FakeProductServer::account_deleted() const {
  std::lock_guard lock(mutex_);
  return deleted_;
}

// Callers hold mutex_. issued_ is shared by guest and account tokens, so a first verify gets
// "account-access-1" and a guest sign-in after it gets "guest-access-2". Both tokens map to the
// same Session.
json FakeProductServer::token_answer(bool account, const std::string& email,
                                     const std::string& device) {
  ++issued_;
  const std::string prefix = account ? "account-" : "guest-";
  const std::string access = prefix + "access-" + std::to_string(issued_);
  const std::string refresh = prefix + "refresh-" + std::to_string(issued_);
  access_[access] = Session{account, email, device};
  refresh_[refresh] = Session{account, email, device};
  json answer = {{"access_token", access}, {"refresh_token", refresh}};
  if (expires_in_) answer["expires_in"] = *expires_in_;
  return answer;
}

// The unique lock is held through the whole routing, so requests are handled one at a time; only
// hold_refresh lets it go while waiting.
ScriptedResponse FakeProductServer::route(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  // The queued answer comes before any check, so it replaces even the 401 of an unknown token.
  if (auto it = once_.find({request.method, request.path});
      it != once_.end() && !it->second.empty()) {
    ScriptedResponse response = std::move(it->second.front());
    it->second.erase(it->second.begin());
    return response;
  }
  const json body = body_of(request);
  const auto& method = request.method;
  const auto& path = request.path;
  auto signed_out = [] { return error(401, "signed_out", "Your session has ended."); };
  // Works on a copy of user_, and adds the email only when the object has none of its own.
  auto user_for = [this](const std::string& email) {
    json user = user_;
    if (user.is_object() && !user.contains("email")) user["email"] = email;
    return user;
  };

  if (method == "GET" && path == "/v1/config") return ScriptedResponse::json(200, config_.dump());
  if (method == "POST" && path == "/v1/auth/start") {
    // The only check is that the address contains '@'; a missing email reads as "" and gets 400.
    if (base::json_string_member(body, "email").value_or("").find('@') == std::string::npos) {
      return error(400, "invalid_email", "That email address doesn't look right.");
    }
    return ScriptedResponse::json(200, R"({"sent":true})");
  }
  if (method == "POST" && path == "/v1/auth/verify") {
    if (base::json_string_member(body, "code").value_or("") != kCode) {
      return error(400, "invalid_code", "That code is wrong or has expired.");
    }
    const std::string email = base::json_string_member(body, "email").value_or("");
    // A new sign-in undoes an earlier account deletion.
    deleted_ = false;
    // Device ids count every sign-in so far: the first is "device-1". The name falls back to the
    // id when device_name is missing or empty.
    const std::string device = "device-" + std::to_string(devices_.size() + 1);
    const std::string name = base::json_string_member(body, "device_name").value_or("");
    devices_.push_back(Device{device, email, name.empty() ? device : name});
    json answer = token_answer(true, email, device);
    answer["user"] = user_for(email);
    return ScriptedResponse::json(200, answer.dump());
  }
  if (method == "POST" && path == "/v1/auth/guest") {
    const std::string id = base::json_string_member(body, "install_id").value_or("");
    if (id.empty()) return error(400, "invalid_request", "install_id is missing");
    install_ids_.insert(id);
    // A guest session has an empty email and device, so sync and account routes refuse it.
    return ScriptedResponse::json(200, token_answer(false, {}).dump());
  }
  if (method == "POST" && path == "/v1/auth/refresh") {
    // hold_refresh may wait with the lock released before the lookup below. A held refresh
    // therefore sees the token map as the other refreshes left it.
    hold_refresh(lock);
    auto it = refresh_.find(base::json_string_member(body, "refresh_token").value_or(""));
    if (it == refresh_.end()) return signed_out();
    const Session session = it->second;
    // Each refresh token works once: it is erased here, so a second use gets signed_out, while the
    // new pair keeps the same account, email and device.
    refresh_.erase(it);
    return ScriptedResponse::json(
        200, token_answer(session.account, session.email, session.device).dump());
  }

  // Empty when the header is missing or names an unknown token; every route below checks it.
  auto session = bearer_session(request);
  if (method == "GET" && path == "/v1/ai/live") {
    if (!session || !session->account) return signed_out();
    ScriptedResponse upgrade;
    // A 101 carries no body, and FakeHttpServer then hands the connection to the upgrade handler
    // registered in the constructor.
    upgrade.status = 101;  // the socket handler takes the connection
    return upgrade;
  }
  if (method == "GET" && path == "/v1/me") {
    if (!session || !session->account) return signed_out();
    return ScriptedResponse::json(200, user_for(session->email).dump());
  }
  if (method == "POST" && path == "/v1/auth/logout") {
    if (!session || !session->account) return signed_out();
    // Every token of that email goes, for every device of the account, not only the one that
    // logged out.
    std::erase_if(access_, [&](const auto& kv) { return kv.second.email == session->email; });
    std::erase_if(refresh_, [&](const auto& kv) { return kv.second.email == session->email; });
    return ScriptedResponse::json(200, "{}");
  }
  if (method == "DELETE" && path == "/v1/account") {
    if (!session || !session->account) return signed_out();
    deleted_ = true;
    std::erase_if(access_, [&](const auto& kv) { return kv.second.email == session->email; });
    std::erase_if(refresh_, [&](const auto& kv) { return kv.second.email == session->email; });
    return ScriptedResponse::json(200, "{}");
  }
  // AI routes accept guest sessions too. An AI path with no stream and no set answer falls through
  // to the final 404.
  if (method == "POST" && path.starts_with("/v1/ai/")) {
    if (!session) return signed_out();
    if (path == "/v1/ai/translate" || path == "/v1/ai/assist") {
      std::vector<std::string> writes;
      for (const auto& piece : ai_pieces_) {
        // With the default pieces {"Bon","jour"} this gives two delta events, then one done event
        // naming the model.
        writes.push_back(sse_event("delta", json{{"text", piece}}.dump()));
      }
      writes.push_back(sse_event("done", json{{"model", ai_model_}}.dump()));
      return event_stream(writes, ai_pace_);
    }
    if (auto it = ai_answers_.find(path); it != ai_answers_.end()) {
      return ScriptedResponse::json(200, it->second.dump());
    }
  }
  if (method == "POST" && path == "/v1/feedback") {
    if (!session || !session->account) return signed_out();
    feedback_.push_back(body);
    return ScriptedResponse::json(200, R"({"ok":true})");
  }
  if (method == "GET" && path == "/v1/packs") {
    if (!packs_) return error(404, "not_found", "no such endpoint");
    return ScriptedResponse::json(200, packs_->dump());
  }
  constexpr std::string_view kStarter = "/v1/starter-books/";
  if (method == "GET" && path.starts_with(kStarter) && path.ends_with(".pdf")) {
    // Strips the prefix and the 4 characters of ".pdf": "/v1/starter-books/intro.pdf" gives
    // "intro".
    const std::string id = path.substr(kStarter.size(), path.size() - kStarter.size() - 4);
    auto it = starter_books_.find(id);
    if (it == starter_books_.end()) return error(404, "not_found", "no such book");
    return ScriptedResponse::text(200, it->second, "application/pdf");
  }
  // Sync paths are refused with 401 before route_sync; when route_sync returns nothing, the
  // request ends in the 404 below.
  if (path == "/v1/devices" || path.rfind("/v1/sync/", 0) == 0) {
    if (!session || !session->account) return signed_out();
    if (auto answer = route_sync(request, *session)) return std::move(*answer);
  }
  return error(404, "not_found", "no such endpoint");
}

namespace {

// name=value pairs of a form-encoded query.
std::map<std::string, std::string> query_of(const std::string& target) {
  std::map<std::string, std::string> out;
  const auto q = target.find('?');
  if (q == std::string::npos) return out;
  std::string rest = target.substr(q + 1);
  // '+' becomes a space before percent-decoding, so an encoded "%2B" stays a literal plus.
  auto decode = [](std::string s) {
    std::replace(s.begin(), s.end(), '+', ' ');
    return base::url::percent_decode(s);
  };
  std::size_t start = 0;
  // Running while start equals the size also handles an empty last piece. Pairs without '=' are
  // skipped and a repeated name keeps its last value, e.g. "?a=1&b=c+d" gives a="1" and b="c d".
  while (start <= rest.size()) {
    // find returns npos when no '&' is left, and the min clamps that to the end of the query.
    const auto end = std::min(rest.find('&', start), rest.size());
    const std::string pair = rest.substr(start, end - start);
    const auto eq = pair.find('=');
    if (eq != std::string::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Called from route() with mutex_ held; returning nullopt lets route() answer 404.
std::optional<ScriptedResponse> FakeProductServer::route_sync(const RecordedRequest& request,
                                                              const Session& session) {
  const json body = body_of(request);
  const auto& method = request.method;
  const auto& path = request.path;
  // Delivers to every other device of the same email; the sender's own inbox gets nothing.
  auto to_others = [&](const json& item) {
    for (const auto& d : devices_) {
      if (d.email == session.email && d.id != session.device) inboxes_[d.id].push_back(item);
    }
  };
  if (method == "GET" && path == "/v1/devices") {
    json list = json::array();
    for (const auto& d : devices_) {
      if (d.email != session.email) continue;
      list.push_back({{"id", d.id}, {"name", d.name}, {"current", d.id == session.device}});
    }
    return ScriptedResponse::json(200, json{{"devices", list}}.dump());
  }
  if (method == "POST" && path == "/v1/sync/changes") {
    // The limit is compared with the raw body size in bytes, before any parsing.
    if (changes_body_limit_ && request.body.size() > *changes_body_limit_) {
      return error(413, "payload_too_large", "Request body too large.");
    }
    const json* changes = base::json_member(body, "changes");
    if (!changes || !changes->is_array()) return error(400, "invalid_request", "changes missing");
    // items_made_ is shared with PDF ids, so ids of both kinds never repeat.
    to_others({{"id", "changes-" + std::to_string(++items_made_)},
               {"kind", "changes"},
               {"body", {{"changes", *changes}}}});
    return ScriptedResponse::json(200, R"({"ok":true})");
  }
  if (method == "GET" && path == "/v1/sync/inbox") {
    // Reads are counted only while a limit is set, and once past it every later read gets 503.
    if (inbox_read_limit_ && ++inbox_reads_ > *inbox_read_limit_) {
      return error(503, "unavailable", "too many inbox reads");
    }
    const auto& box = inboxes_[session.device];
    json items = json::array();
    // At most inbox_page_ JSON items go out, oldest first.
    for (std::size_t i = 0; i < box.size() && i < inbox_page_; ++i) items.push_back(box[i]);
    std::string page = items.dump();
    // Drops the closing ']' so raw texts can be appended; the closing bracket is added back in the
    // answer, e.g. "[a" plus ",raw" plus "]".
    page.pop_back();
    std::size_t served = items.size();
    // The counter grows on every inbox read, for any device.
    const std::string read = std::to_string(++reads_served_);
    for (const RawItem& raw : raw_inboxes_[session.device]) {
      // Raw items fill only the slots the JSON items left: with a page of 50 and 50 JSON items,
      // none is served.
      if (served++ == inbox_page_) break;
      std::string text = raw.text;
      // After a replacement the search restarts at the inserted digits, which cannot match
      // "{read}" again.
      for (auto at = text.find("{read}"); at != std::string::npos; at = text.find("{read}", at)) {
        text.replace(at, 6, read);
      }
      // A comma goes in only when the page already holds an item, i.e. more than "[".
      page += (page.size() > 1 ? "," : "") + text;
    }
    return ScriptedResponse::json(200, R"({"items":)" + page + "]}");
  }
  if (method == "POST" && path == "/v1/sync/ack") {
    // The ids the server itself wrote come back as it wrote them, even those no strict
    // reader takes.
    base::JsonReadOptions lenient;
    lenient.lenient = true;
    auto read = base::read_json(request.body, lenient);
    const json* ids = read ? base::json_member(*read, "ids") : nullptr;
    if (!ids || !ids->is_array()) return error(400, "invalid_request", "ids missing");
    auto& raw_items = raw_inboxes_[session.device];
    // Matches id_text byte for byte in the raw body, preceded by '[' or ',' and followed by ',' or
    // ']', e.g. id_text 7 matches in [7,"x"] through "[7,".
    std::erase_if(raw_items, [&](const RawItem& item) {
      if (!item.id_text) return false;
      for (const char* before : {"[", ","}) {
        for (const char* after : {",", "]"}) {
          if (request.body.find(before + *item.id_text + after) != std::string::npos) return true;
        }
      }
      return false;
    });
    auto& box = inboxes_[session.device];
    // Every id is recorded even when it matches nothing. It then removes the first JSON item with
    // an equal "id", or else the first raw item with an equal id.
    for (const auto& id : *ids) {
      acked_[session.device].push_back(id);
      auto it = std::find_if(box.begin(), box.end(), [&](const json& item) {
        return base::json_member_or_null(item, "id") == id;
      });
      if (it != box.end()) {
        box.erase(it);
        continue;
      }
      auto& raw = raw_inboxes_[session.device];
      auto r = std::find_if(raw.begin(), raw.end(),
                            [&](const RawItem& item) { return item.id && *item.id == id; });
      if (r != raw.end()) raw.erase(r);
    }
    return ScriptedResponse::json(200, R"({"ok":true})");
  }
  if (method == "POST" && path == "/v1/sync/pdf") {
    auto query = query_of(request.target);
    // A slash and a blank in the id: the client must send it as one path segment.
    const std::string id = "pdf/" + std::to_string(++items_made_) + " " + query["hash"];
    pdfs_[id] = request.body;
    json announcement = {
        {"hash", query["hash"]}, {"title", query["title"]}, {"fileName", query["fileName"]}};
    if (!query["language"].empty()) announcement["language"] = query["language"];
    to_others({{"id", id}, {"kind", "pdf"}, {"body", announcement}});
    return ScriptedResponse::json(200, json{{"id", id}}.dump());
  }
  constexpr std::string_view kPdf = "/v1/sync/pdf/";
  if (method == "GET" && path.rfind(kPdf, 0) == 0) {
    const std::string segment = path.substr(kPdf.size());
    // A raw '/' is refused, so the id's slash must arrive percent-encoded within one segment
    // before it is decoded and looked up.
    if (segment.find('/') != std::string::npos) return error(404, "not_found", "no such pdf");
    auto it = pdfs_.find(base::url::percent_decode(segment));
    if (it == pdfs_.end()) return error(404, "not_found", "no such pdf");
    return ScriptedResponse::text(200, it->second, "application/pdf");
  }
  return std::nullopt;
}

// Returns a copy, and an empty list for a device that has no inbox.
std::vector<json> FakeProductServer::inbox(const std::string& device) const {
  std::lock_guard lock(mutex_);
  auto it = inboxes_.find(device);
  return it == inboxes_.end() ? std::vector<json>() : it->second;
}

void FakeProductServer::add_inbox_item(const std::string& device, json item) {
  std::lock_guard lock(mutex_);
  inboxes_[device].push_back(std::move(item));
}

std::map<std::string, std::string> FakeProductServer::pdfs() const {
  std::lock_guard lock(mutex_);
  return pdfs_;
}

void FakeProductServer::set_pdf(const std::string& id, std::optional<std::string> bytes) {
  std::lock_guard lock(mutex_);
  if (bytes) {
    pdfs_[id] = std::move(*bytes);
  } else {
    pdfs_.erase(id);
  }
}

std::vector<json> FakeProductServer::acked(const std::string& device) const {
  std::lock_guard lock(mutex_);
  auto it = acked_.find(device);
  return it == acked_.end() ? std::vector<json>() : it->second;
}

void FakeProductServer::set_inbox_page(std::size_t items) {
  std::lock_guard lock(mutex_);
  inbox_page_ = items;
}

void FakeProductServer::set_changes_body_limit(std::optional<std::size_t> bytes) {
  std::lock_guard lock(mutex_);
  changes_body_limit_ = bytes;
}

// Also resets the arrival count, so an earlier hold's arrivals do not count.
void FakeProductServer::hold_refreshes(std::size_t count, std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  refresh_hold_ = count;
  refresh_arrivals_ = 0;
  refresh_hold_timeout_ = timeout;
}

// The first arrival sets the deadline; each arrival wakes the waiters, and wait_until releases the
// lock until `count` have arrived or the deadline passes. With count 2, the first refresh waits
// until the second arrives, then both go on. Setting the hold to 0 means later refreshes are
// answered at once.
void FakeProductServer::hold_refresh(std::unique_lock<std::mutex>& lock) {
  if (refresh_hold_ == 0) return;
  const std::size_t count = refresh_hold_;
  if (++refresh_arrivals_ == 1) {
    refresh_hold_until_ = std::chrono::steady_clock::now() + refresh_hold_timeout_;
  }
  refresh_arrived_.notify_all();
  refresh_arrived_.wait_until(lock, refresh_hold_until_,
                              [&] { return refresh_arrivals_ >= count; });
  refresh_hold_ = 0;
}

// Removed only by an acknowledgement whose id equals `id` as JSON; nullopt keeps it for good.
void FakeProductServer::add_raw_inbox_item(const std::string& device, std::string text,
                                           std::optional<json> id) {
  std::lock_guard lock(mutex_);
  raw_inboxes_[device].push_back(RawItem{std::move(text), std::move(id), std::nullopt});
}

void FakeProductServer::add_raw_inbox_item_acked_as(const std::string& device, std::string text,
                                                    std::string id_text) {
  std::lock_guard lock(mutex_);
  raw_inboxes_[device].push_back(RawItem{std::move(text), std::nullopt, std::move(id_text)});
}

// Also restarts the count of reads, so the limit applies from this call on.
void FakeProductServer::set_inbox_read_limit(std::size_t reads) {
  std::lock_guard lock(mutex_);
  inbox_read_limit_ = reads;
  inbox_reads_ = 0;
}

}  // namespace zorvane::test_support
