// The stand-in's routes, the body check every request passes first, canned answers and test controls.
#include "fakes/account_service/account_service.hpp"

#include <functional>

namespace fakes {

using kelvra::Json;

namespace {

// Answers the client's account requests from a small in-memory model of accounts, sessions,
// sign-in claims and messages. Each POST goes through one wrapper, which checks the body, takes
// the mutex, counts a bad request or logs a good one, and then sends a queued canned answer or
// runs the route's handler. Sign-in and claim hand out the tokens that the validate and feedback
// routes look up. The test controls take the same mutex, so they can be called while the server
// runs; handlers already hold it and must not call them, or they would deadlock.
void answer(httplib::Response& a, int status, const Json& j) {
  a.status = status;
  a.set_content(kelvra::dump(j), "application/json");
}

// The body keys each path takes, in order (the client's side of the table).
const std::map<std::string, std::vector<std::string>>& shapes() {
  // The order within each list counts, since check_shape() compares by position. That relies on
  // Json keeping the order of the input: with sorted keys, "plugin_tours" would come first in
  // /validate and never match.
  static const std::map<std::string, std::vector<std::string>> s = {
      {"/login", {"email", "password"}},
      {"/signup", {"email", "password"}},
      {"/resend-verify", {"email"}},
      {"/oauth/claim", {"s"}},
      {"/validate", {"token", "version", "tour", "plugin_tours"}},
      {"/feedback", {"token", "text", "meta"}},
      {"/feedback/list", {"token"}},
      {"/feedback/unread", {"token"}},
  };
  return s;
}

// Returns an empty string for a good body, else the reason, and fills body on the way. It touches
// no shared state, so it runs before the mutex is taken. The content type must match exactly; one
// with a charset added is refused.
std::string check_shape(const std::string& path, const httplib::Request& q, Json& body) {
  if (q.get_header_value("Content-Type") != "application/json") return "content type is not application/json";
  if (q.has_header("Authorization")) return "the session travels in the body, never in a header";
  body = Json::parse(q.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return "body is not a JSON object";
  // at() throws for an unknown path, so a new route needs its entry in shapes() too.
  const auto& keys = shapes().at(path);
  // Equal sizes keep keys[i] in range in the loop below.
  if (body.size() != keys.size()) return "wrong number of body keys";
  size_t i = 0;
  for (auto it = body.begin(); it != body.end(); ++it, ++i) {
    if (it.key() != keys[i]) return "expected key " + keys[i] + " at position " + std::to_string(i);
    bool want_object = it.key() == "plugin_tours";
    if (want_object ? !it->is_object() : !it->is_string()) return "key " + it.key() + " has the wrong type";
  }
  return "";
}

}  // namespace

AccountService::AccountService() { install(); }
// The handlers use this object's maps, which are destroyed before server_ because they are
// declared after it; the server has to be stopped first.
AccountService::~AccountService() { stop(); }

void AccountService::start() { server_.start(); }
void AccountService::stop() { server_.stop(); }

void AccountService::install() {
  using Handler = std::function<void(const Json&, httplib::Response&)>;
  auto route = [this](const std::string& path, Handler h) {
    // path and h are captured by value because the handler outlives install().
    server_.routes().Post(path, [this, path, h](const httplib::Request& q, httplib::Response& a) {
      Json body;
      std::string bad = check_shape(path, q, body);
      std::unique_lock<std::mutex> lk(m_);
      // A refused request is not added to seen_ and does not use up a canned answer.
      if (!bad.empty()) {
        ++protocol_errors_;
        answer(a, 400, {{"error", "bad request: " + bad}});
        return;
      }
      seen_.push_back({path, body});
      auto c = canned_.find(path);
      if (c != canned_.end() && !c->second.empty()) {
        // Copied before the erase, which destroys the queue's front. The request is already
        // logged, but the handler is skipped, so the model does not change.
        Canned k = c->second.front();
        c->second.erase(c->second.begin());
        a.status = k.status;
        a.set_content(k.body, "application/json");
        return;
      }
      h(body, a);
    });
  };

  // The checks run in order and the first failure answers. Length is in bytes: 7 are refused, 8
  // pass. Success gives no token; the client still has to sign in.
  route("/signup", [this](const Json& b, httplib::Response& a) {
    std::string email = b["email"], pw = b["password"];
    if (email.find('@') == std::string::npos) return answer(a, 400, {{"error", "Enter a valid e-mail address."}});
    if (pw.size() < 8) return answer(a, 400, {{"error", "Use at least 8 characters for your password."}});
    if (accounts_.count(email)) return answer(a, 409, {{"error", "An account with this e-mail already exists."}});
    accounts_[email].password = pw;
    accounts_[email].verify_mails = 1;
    answer(a, 200, Json::object());
  });
  route("/resend-verify", [this](const Json& b, httplib::Response& a) {
    auto it = accounts_.find(b["email"].get<std::string>());
    // An unknown address gets the same 200; only the counter tells the two cases apart.
    if (it != accounts_.end()) ++it->second.verify_mails;
    answer(a, 200, Json::object());
  });
  route("/login", [this](const Json& b, httplib::Response& a) {
    std::string email = b["email"];
    auto it = accounts_.find(email);
    if (it == accounts_.end() || it->second.password != b["password"].get<std::string>())
      return answer(a, 401, {{"error", "Wrong e-mail or password."}});
    answer(a, 200, {{"token", issue_token(email)}, {"email", email}});
  });
  route("/oauth/claim", [this](const Json& b, httplib::Response& a) {
    auto it = claims_.find(b["s"].get<std::string>());
    // Until a test completes the sign-in, the client is told to wait with a 404. Each completion
    // serves one claim: after two for the same state value, the third claim gets 404 again.
    if (it == claims_.end() || it->second.empty()) return answer(a, 404, {{"error", "not yet"}});
    std::string email = it->second.front();
    it->second.erase(it->second.begin());
    if (email.empty()) return answer(a, 200, {{"token", ""}, {"email", ""}});
    answer(a, 200, {{"token", issue_token(email)}, {"email", email}});
  });
  route("/validate", [this](const Json& b, httplib::Response& a) {
    auto s = sessions_.find(b["token"].get<std::string>());
    if (s == sessions_.end()) return answer(a, 401, {{"error", "Session expired."}});
    const std::string& email = s->second;
    // A browser sign-in may name an address without an account; the lookup then creates one,
    // active by default.
    Account& acc = accounts_[email];
    Json out = {{"active", acc.active}};
    if (!acc.email_override) out["email"] = email;
    else if (acc.reported) out["email"] = *acc.reported;
    if (acc.lan_secret) out["lan_secret"] = *acc.lan_secret;
    answer(a, 200, out);
  });
  route("/feedback", [this](const Json& b, httplib::Response& a) {
    Account* acc = by_token(b);
    if (!acc) return answer(a, 401, {{"error", "Please sign in again."}});
    acc->messages.push_back({{"sender", "user"}, {"body", b["text"]}, {"meta", b["meta"]}, {"created_at", ++clock_}});
    // Sending a message also marks all earlier replies as read.
    acc->read = static_cast<int>(acc->messages.size());
    answer(a, 200, Json::object());
  });
  route("/feedback/list", [this](const Json& b, httplib::Response& a) {
    Account* acc = by_token(b);
    if (!acc) return answer(a, 401, {{"error", "Please sign in again."}});
    acc->read = static_cast<int>(acc->messages.size());
    answer(a, 200, {{"messages", acc->messages}});
  });
  route("/feedback/unread", [this](const Json& b, httplib::Response& a) {
    Account* acc = by_token(b);
    if (!acc) return answer(a, 401, {{"error", "Please sign in again."}});
    int64_t unread = 0;
    // Counts from the read mark without moving it. With one user message read and two replies
    // after it, read is 1 and the answer 2; /feedback/list then sets read to 3 and the count falls
    // to 0. A message without a sender counts as unread.
    for (size_t i = static_cast<size_t>(acc->read); i < acc->messages.size(); ++i)
      if (acc->messages[i].value("sender", "") != "user") ++unread;
    answer(a, 200, {{"unread", unread}});
  });
}

std::string AccountService::issue_token(const std::string& email) {
  // The counter alone makes each token new, so signing in twice gives two sessions that both work.
  std::string t = "sess-" + std::to_string(++next_) + "-" + std::to_string(std::hash<std::string>{}(email) % 100000);
  sessions_[t] = email;
  return t;
}

// Null means an unknown or revoked token, which the callers answer with 401. The pointer stays
// good because accounts are never erased, but it may be used only while m_ is held.
AccountService::Account* AccountService::by_token(const Json& body) {
  auto s = sessions_.find(body["token"].get<std::string>());
  if (s == sessions_.end()) return nullptr;
  return &accounts_[s->second];
}

// For an existing address this replaces the password, state and secret, and leaves messages, read
// mark and counters alone.
void AccountService::add_account(
    const std::string& email, const std::string& password, bool active, std::optional<Json> lan_secret) {
  std::lock_guard<std::mutex> g(m_);
  Account& a = accounts_[email];
  a.password = password;
  a.active = active;
  a.lan_secret = std::move(lan_secret);
}

void AccountService::set_active(const std::string& email, Json active) {
  std::lock_guard<std::mutex> g(m_);
  accounts_[email].active = std::move(active);
}

void AccountService::revoke_sessions(const std::string& email) {
  std::lock_guard<std::mutex> g(m_);
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = it->second == email ? sessions_.erase(it) : std::next(it);
}

void AccountService::set_reported_email(const std::string& email, std::optional<Json> reported) {
  std::lock_guard<std::mutex> g(m_);
  // The flag tells "nothing set" from "set to nullopt", since reported is empty in both cases.
  accounts_[email].email_override = true;
  accounts_[email].reported = std::move(reported);
}

void AccountService::complete_oauth(const std::string& state, const std::string& email) {
  std::lock_guard<std::mutex> g(m_);
  claims_[state].push_back(email);
}

void AccountService::complete_oauth_with_empty_token(const std::string& state) {
  std::lock_guard<std::mutex> g(m_);
  // The empty address is a marker that /oauth/claim turns into an empty token.
  claims_[state].push_back("");
}

void AccountService::reply(const std::string& email, const std::string& text) {
  std::lock_guard<std::mutex> g(m_);
  accounts_[email].messages.push_back({{"sender", "team"}, {"body", text}, {"meta", ""}, {"created_at", ++clock_}});
}

void AccountService::add_raw_message(const std::string& email, Json message) {
  std::lock_guard<std::mutex> g(m_);
  accounts_[email].messages.push_back(std::move(message));
}

void AccountService::canned(const std::string& path, Canned answer, int times) {
  std::lock_guard<std::mutex> g(m_);
  // Answers queue behind those already waiting for the path; times of zero or less adds none.
  for (int i = 0; i < times; ++i) canned_[path].push_back(answer);
}

std::vector<AccountService::Seen> AccountService::seen() {
  std::lock_guard<std::mutex> g(m_);
  // Returns a copy made under the lock, so the caller can read it while requests go on.
  return seen_;
}

size_t AccountService::count(const std::string& path) {
  std::lock_guard<std::mutex> g(m_);
  size_t n = 0;
  // Includes requests that got a canned answer, but not those refused for their shape.
  for (const auto& s : seen_) n += s.path == path;
  return n;
}

int AccountService::protocol_errors() {
  std::lock_guard<std::mutex> g(m_);
  return protocol_errors_;
}

int AccountService::verify_mails(const std::string& email) {
  std::lock_guard<std::mutex> g(m_);
  // find() rather than [], so that asking about an address does not create an account.
  auto it = accounts_.find(email);
  return it == accounts_.end() ? 0 : it->second.verify_mails;
}

bool AccountService::exists(const std::string& email) {
  std::lock_guard<std::mutex> g(m_);
  return accounts_.count(email) != 0;
}

}  // namespace fakes
