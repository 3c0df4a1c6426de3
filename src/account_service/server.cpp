// The routes: body limits before anything is read, the eight JSON requests, the pages and the sign-up form.
#include "account_service/server.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <iostream>
#include <thread>

#include "account_service/crypto.hpp"
#include "account_service/operations.hpp"
#include "account_service/pages.hpp"
#include "util/json.hpp"

namespace account_service {

using kelvra::Json;

namespace {

const char* kNotUnderstood = "The request is not understood.";
const char* kSignInAgain = "Please sign in again.";
const char* kNoBrowserSignIn =
    "This account service has no browser sign-in. Sign in with your e-mail address and password.";

void log_line(const std::string& s) { std::cerr << "[kelvra-account-service] " << s << std::endl; }

// Wants the bare address: ::1 is one, [::1] is not. The brackets are added only where a URL or a
// message is built.
bool is_v6(const std::string& h) {
  unsigned char buf[16];
  return inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

bool wildcard(const std::string& h) { return h.empty() || h == "0.0.0.0" || h == "::"; }

// Answers can carry session tokens and the LAN secret, so no cache may keep them.
void common_headers(httplib::Response& res, const char* referrer = "no-referrer") {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", referrer);
}

void json_answer(httplib::Response& res, int status, const Json& j) {
  common_headers(res);
  res.status = status;
  res.set_content(kelvra::dump(j), "application/json");
}

void error_answer(httplib::Response& res, int status, const std::string& sentence) {
  json_answer(res, status, {{"error", sentence}});
}

// X-Frame-Options repeats the policy's frame-ancestors rule for browsers that do not know the
// latter.
void page_answer(httplib::Response& res, int status, const std::string& html, const char* referrer = "no-referrer") {
  common_headers(res, referrer);
  res.set_header("Content-Security-Policy", pages::policy());
  res.set_header("X-Frame-Options", "DENY");
  res.status = status;
  res.set_content(html, "text/html; charset=utf-8");
}

// The sign-up form's page. Under "no-referrer" a browser posts the form with the
// Origin "null", which the post's origin check must refuse; "same-origin" sends
// the real Origin back to this service only.
void form_answer(httplib::Response& res, int status, const std::string& html) {
  page_answer(res, status, html, "same-origin");
}

// Drops parameters, so "Application/JSON; charset=utf-8" gives application/json. Without a
// semicolon find returns npos and the whole value stays; a missing header gives an empty text,
// which matches no accepted type.
std::string media_type(const httplib::Request& req) {
  std::string t = req.get_header_value("Content-Type");
  t = t.substr(0, t.find(';'));
  return email_key(t);  // trimmed and lower-cased
}

// The text under key, or nothing when it is missing or not a text.
std::optional<std::string> text(const Json& b, const char* key) {
  auto it = b.find(key);
  if (it == b.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// "[::1]:8790" gives the host ::1 and port 8790. The outputs may already be written when the
// result is false, so callers use them only after true.
bool split_listen(const std::string& listen, std::string& host, int& port) {
  std::string p;
  if (!listen.empty() && listen.front() == '[') {
    size_t close = listen.find(']');
    if (close == std::string::npos || close + 1 >= listen.size() || listen[close + 1] != ':') return false;
    host = listen.substr(1, close - 1);
    p = listen.substr(close + 2);
    if (!is_v6(host)) return false;
  } else {
    size_t colon = listen.rfind(':');
    // A second colon without brackets means a bare IPv6 address, where the port cannot be told
    // from the last group.
    if (colon == std::string::npos || listen.find(':') != colon) return false;
    host = listen.substr(0, colon);
    p = listen.substr(colon + 1);
  }
  // At most five digits keeps stoi within range: 99999 still converts and is then refused by the
  // bound below. Port 0 passes and leaves the choice to the system.
  if (host.empty() || p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(p);
  return port <= 65535;
}

Server::Server(StateFolder& folder, const Certificate& cert) : folder_(folder), names_(cert.names) {
  http_ = std::make_unique<httplib::SSLServer>(cert.cert.get(), cert.key.get());
  if (!http_->is_valid()) throw Refusal("Cannot set up TLS with the certificate.");
  SSL_CTX_set_min_proto_version(http_->ssl_context(), TLS1_2_VERSION);
  guard_.attach(http_->ssl_context());
  install();
}

Server::~Server() { stop(); }

// Must be called before base() and run(). Throws a Refusal when the address cannot be had.
void Server::bind(const std::string& host, int port) {
  host_ = host;
  // Both ways end in one value: the port really bound, or -1 for a failure.
  int got = port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
  if (got <= 0)
    throw Refusal("Cannot listen on " + (is_v6(host) ? "[" + host + "]" : host) + ":" + std::to_string(port) +
                  ": the port is taken, or the address is not one of this computer's.");
  port_ = got;
  origins_.clear();
  for (const auto& n : names_) {
    std::string h = is_v6(n) ? "[" + n + "]" : n;
    origins_.insert("https://" + h + ":" + std::to_string(port_));
    // Browsers leave the default HTTPS port out of the Origin, so on 443 the short form has to
    // match as well.
    if (port_ == 443) origins_.insert("https://" + h);
  }
}

std::string Server::base() const {
  // A wildcard is no address a client can open, so the loopback address stands in for it.
  std::string h = wildcard(host_) ? "127.0.0.1" : host_;
  if (is_v6(h)) h = "[" + h + "]";
  return "https://" + h + ":" + std::to_string(port_);
}

// Blocks until stop() is called or listening fails; the socket comes from bind().
void Server::run() { http_->listen_after_bind(); }
void Server::stop() {
  if (http_) http_->stop();
}

// An exact comparison of text. A missing header arrives as an empty string, which is not in the
// set, so a caller that accepts requests without an Origin has to test for that itself.
bool Server::own_origin(const std::string& origin) const { return origins_.count(origin) != 0; }

// A silent connection holds a worker until its read time-out, a dripping one
// until the guard's deadline: enough workers, a short time-out and a bound per
// network address keep them from starving real requests.
void Server::bound_idle_connections() {
  // The library takes ownership of the pool and deletes it when it stops listening.
  http_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  http_->set_read_timeout(kIdleSeconds, 0);
  http_->set_write_timeout(kIdleSeconds, 0);
  http_->set_keep_alive_timeout(kIdleSeconds);
}

// Runs before the type is checked: a posted form gets a page to show in the browser, and whatever
// else was sent gets JSON.
void Server::signup_refused(httplib::Response& res, const std::string& type) {
  if (type == "application/x-www-form-urlencoded") return page_answer(res, 429, pages::refused(kTooManySignups));
  error_answer(res, 429, kTooManySignups);
}

void Server::sign_out(httplib::Response& res, const std::string& token) {
  // Ends this one session; an unknown or expired token is already of no use, so the answer is the same.
  folder_.change([&](State& s) {
    Account* a = s.by_token(token, now_seconds());
    if (!a) return false;
    // The state holds only hashes of tokens, so the session is found by hashing the one presented.
    // The account's other sessions stay signed in.
    std::string h = sha256_hex(token);
    std::erase_if(a->sessions, [&](const Session& x) { return x.token_sha256 == h; });
    return true;
  });
  json_answer(res, 200, Json::object());
}

// Called from the constructor, so the socket options are set before bind() makes the socket, and
// the limits and handlers before the first request. A request passes the pre-routing check, then
// its route, then the error handler if the status is an error, and last the logger.
void Server::install() {
  bound_idle_connections();
  auto& h = *http_;
  // The library's default also sets SO_REUSEPORT, with which a second server
  // binds the same port and silently shares its connections.
  h.set_socket_options([](socket_t sock) {
    // Lets a restarted service bind its port while connections of the previous run are still
    // winding down.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The library's own limit, beside the check of the stated length in the pre-routing handler.
  h.set_payload_max_length(kMaxBody);
  // One request per connection: a refused body is never read as the next request.
  h.set_keep_alive_max_count(1);
  // Runs before any body is read: only bodies of a stated, small length are taken.
  h.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // The library reads a body for these methods only when told its length, and
    // reads a chunked or unmeasured one to its end.
    if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS")
      return httplib::Server::HandlerResponse::Unhandled;
    if (req.has_header("Transfer-Encoding")) {
      error_answer(res, 411, "A request body needs a Content-Length.");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The stated length measures the compressed bytes, so it would not bound what a small body
    // unpacks to.
    std::string enc = email_key(req.get_header_value("Content-Encoding"));
    if (!enc.empty() && enc != "identity") {
      error_answer(res, 415, "Request bodies are not compressed here.");
      return httplib::Server::HandlerResponse::Handled;
    }
    std::string len = trim(req.get_header_value("Content-Length"));
    // Digits only: a sign, or a list such as "10, 10", is refused like a missing length.
    if (len.empty() || len.find_first_not_of("0123456789") != std::string::npos) {
      error_answer(res, 411, "A request body needs a Content-Length.");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Nine digits are at most 999999999, which fits even a 32-bit unsigned long, so stoul cannot
    // throw here; longer numbers are refused by their length alone.
    if (len.size() > 9 || std::stoul(len) > kMaxBody) {
      error_answer(res, 413, "The request is too large.");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  h.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    // Never the exception's text: it could name what it failed on.
    res.headers.clear();
    // The headers are emptied first because set_header adds to those present, so a handler that
    // failed halfway would leave some of them doubled.
    error_answer(res, 500, "The account service failed.");
  });
  h.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // The library also calls this for error statuses the routes set themselves; a body means the
    // answer is already complete.
    if (!res.body.empty()) return;
    // A GET most likely comes from a browser, so it gets a page; other failures get JSON.
    if (req.method == "GET" && res.status == 404) return page_answer(res, 404, pages::not_found());
    int status = res.status;
    error_answer(res, status, status == 413 ? "The request is too large." : kNotUnderstood);
  });
  h.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // Only method, path and status are written: the bodies carry passwords and tokens.
    log_line(req.method + " " + req.path + " " + std::to_string(res.status));
  });

  // Each path here needs a branch in api(), or it ends in the 404 at its end.
  for (const char* path : {"/signup", "/resend-verify", "/login", "/oauth/claim", "/validate", "/logout", "/feedback",
           "/feedback/list", "/feedback/unread"}) {
    std::string p = path;
    h.Post(p, [this, p](const httplib::Request& req, httplib::Response& res) {
      // The library has read the whole body by the time a route runs, so this is where the guard
      // hears of it.
      guard_.request_read(req.ssl);
      std::string origin = req.get_header_value("Origin");
      std::string type = media_type(req);
      // Counted before anything is checked, so a failed try uses up one of the hour's twenty as
      // well, and the form and the JSON request share the count. Other paths never reach admit().
      if (p == "/signup" && !signups_.admit(req.remote_addr)) return signup_refused(res, type);
      // Taken before the Origin check below because the form has a stricter one: it does not
      // accept a missing Origin.
      if (p == "/signup" && type == "application/x-www-form-urlencoded") return signup_form(req, res);
      // The Kelvra client sends no Origin; a page elsewhere that does is refused.
      if (!origin.empty() && !own_origin(origin))
        return error_answer(res, 403, "Requests from other sites are refused.");
      // More than tidiness: a form on another site cannot send this type, and a script there would
      // first have to ask permission, which no route here grants.
      if (type != "application/json") return error_answer(res, 415, "The request must be JSON.");
      try {
        api(p, res, req.body, req.remote_addr);
      } catch (const Refusal& r) {
        // The cause goes to the log only; the client gets a general sentence and a 503.
        log_line(r.what());
        error_answer(res, 503, "The account service cannot keep its accounts just now.");
      }
    });
  }

  // The page function is copied into the route as a plain pointer, since the route outlives this
  // local helper. The page is built anew for each request.
  auto get_page = [this](const std::string& path, std::string (*make)()) {
    http_->Get(path, [make](const httplib::Request&, httplib::Response& res) { page_answer(res, 200, make()); });
  };
  get_page("/terms", &pages::terms);
  get_page("/privacy", &pages::privacy);
  get_page("/forgot", &pages::forgot);
  // The library matches this as a pattern over the whole path: /oauth/abc/start fits,
  // /oauth/abc1/start does not.
  get_page(R"(/oauth/[a-z]+/start)", &pages::no_browser_sign_in);
  h.Get("/signup",
      [](const httplib::Request&, httplib::Response& res) { form_answer(res, 200, pages::signup_form("", "")); });
}

void Server::signup_form(const httplib::Request& req, httplib::Response& res) {
  // A page elsewhere must not make accounts through a visitor's browser.
  if (!own_origin(req.get_header_value("Origin")))
    return page_answer(res, 403, pages::refused("This form only works from the service's own sign-up page."));
  // Fields the form lacks read as empty strings, so they reach the same checks as fields left
  // blank.
  std::string email = req.get_param_value("email");
  std::string password = req.get_param_value("password");
  if (password != req.get_param_value("password2"))
    return form_answer(res, 400, pages::signup_form("The two passwords differ.", email));
  try {
    Made m = sign_up(folder_, email, password);
    // The 400 or 409 from sign_up goes out with the form itself, so the visitor can correct it in
    // place.
    if (m.status != 200) return form_answer(res, m.status, pages::signup_form(m.error, email));
  } catch (const Refusal& r) {
    log_line(r.what());
    return page_answer(res, 503, pages::refused("The account service cannot keep its accounts just now."));
  }
  page_answer(res, 200, pages::signup_made());
}

// The body must be a JSON object, then the path picks the branch. The branches down to
// /oauth/claim work without a session; those after it share one token check. The client address
// serves only the sign-in limits.
void Server::api(const std::string& path, httplib::Response& res, const std::string& raw, const std::string& client) {
  Json b;
  try {
    b = kelvra::parse_strict(raw);
  } catch (const kelvra::JsonError&) {
    return error_answer(res, 400, kNotUnderstood);
  }
  if (!b.is_object()) return error_answer(res, 400, kNotUnderstood);

  if (path == "/signup") {
    auto email = text(b, "email"), password = text(b, "password");
    if (!email || !password) return error_answer(res, 400, kNotUnderstood);
    Made m = sign_up(folder_, *email, *password);
    return m.status == 200 ? json_answer(res, 200, Json::object()) : error_answer(res, m.status, m.error);
  }
  if (path == "/resend-verify") {
    // No mail goes out from here: an account is usable as soon as it is made.
    if (!text(b, "email")) return error_answer(res, 400, kNotUnderstood);
    // The address is not looked up, so the answer does not tell whether an account exists.
    return json_answer(res, 200, Json::object());
  }
  if (path == "/login") {
    auto email = text(b, "email"), password = text(b, "password");
    if (!email || !password) return error_answer(res, 400, kNotUnderstood);
    std::string key = email_key(*email);
    LoginLimit::Admit admitted = limit_.admit(client, key);
    // These two refusals reserved nothing, so neither failed() nor succeeded() is called for them.
    if (admitted == LoginLimit::Admit::Refused) return error_answer(res, 429, kTooManyLogins);
    if (admitted == LoginLimit::Admit::AccountBusy) return error_answer(res, 429, kAccountBusy);
    // Every admitted attempt waits while this client is slowed down, so a quick
    // answer tells nothing about the password.
    if (admitted == LoginLimit::Admit::Slowed) std::this_thread::sleep_for(std::chrono::seconds(1));
    // Cutting the text bounds the work of hashing whatever was sent. The full length is compared
    // below, so a password that is right only up to the cut still fails.
    std::string pw = password->substr(0, kMaxPassword);
    State s = folder_.read();
    const Account* a = s.find(*email);
    // An unknown address costs a check as well, so the time taken does not tell whether the
    // account exists. The hash comparison stands first for the same reason: an overlong password
    // takes as long as a wrong one.
    bool ok =
        a ? password_matches(a->password_hash, pw) && password->size() <= kMaxPassword : (spend_a_check(pw), false);
    std::string token, shown;
    if (ok) {
      token = random_hex32();
      // The slow password check ran on a copy, outside the change. The account is therefore looked
      // up again here, as it may have gone meanwhile.
      folder_.change([&](State& st) {
        Account* acc = st.find(*email);
        if (!acc) return false;
        drop_expired(*acc, now_seconds());
        // Only the hash is stored; the token itself leaves in the answer below and cannot be read
        // back from the state.
        acc->sessions.push_back({sha256_hex(token), now_seconds()});
        shown = acc->email;
        return true;
      });
    }
    // Still empty when the password was wrong and also when the account vanished before the
    // change; both get the same answer and count as a failure.
    if (shown.empty()) {
      limit_.failed(client, key);
      return error_answer(res, 401, kWrongLogin);
    }
    limit_.succeeded(client, key);
    // The address is returned as the account stores it, not as it was typed.
    return json_answer(res, 200, {{"token", token}, {"email", shown}});
  }
  if (path == "/oauth/claim") {
    // No browser providers here: the claim says so for good, and the client stops trying.
    if (!text(b, "s")) return error_answer(res, 400, kNotUnderstood);
    return error_answer(res, 501, kNoBrowserSignIn);
  }

  // Everything below acts for a signed-in account; without a token text the request is malformed,
  // which is a 400 and not a 401.
  auto token = text(b, "token");
  if (!token) return error_answer(res, 400, kNotUnderstood);

  if (path == "/logout") return sign_out(res, *token);
  if (path == "/validate") {
    State s = folder_.read();
    const Account* a = s.by_token(*token, now_seconds());
    if (!a) return error_answer(res, 401, kSignInAgain);
    return json_answer(res, 200, {{"active", true}, {"email", a->email}, {"lan_secret", a->lan_secret}});
  }
  if (path == "/feedback") {
    // Both keys must be present, but only the text has to say something: an empty meta is
    // accepted.
    auto body = text(b, "text"), meta = text(b, "meta");
    if (!body || !meta) return error_answer(res, 400, kNotUnderstood);
    std::string t = trim(*body);
    if (t.empty()) return error_answer(res, 400, "Write a message first.");
    bool known = false;
    folder_.change([&](State& s) {
      Account* a = s.by_token(*token, now_seconds());
      if (!a) return false;
      // Carries the outcome out of the change, so that an unusable token can be answered with 401
      // afterwards.
      known = true;
      a->messages.push_back({"user", t, *meta, now_seconds()});
      return true;
    });
    return known ? json_answer(res, 200, Json::object()) : error_answer(res, 401, kSignInAgain);
  }
  if (path == "/feedback/list") {
    std::optional<Json> list;
    folder_.change([&](State& s) {
      Account* a = s.by_token(*token, now_seconds());
      if (!a) return false;
      // Set only once the token is accepted, which tells an empty conversation (200 with an empty
      // list) from an unusable token (401).
      list = Json::array();
      for (const auto& m : a->messages)
        list->push_back({{"sender", m.sender}, {"body", m.body}, {"meta", m.meta}, {"created_at", m.created_at}});
      // Fetching the list marks it as read. A change is reported only when the mark moved, so
      // asking again without new messages reports none.
      bool moved = a->read != a->messages.size();
      a->read = a->messages.size();
      return moved;
    });
    return list ? json_answer(res, 200, {{"messages", *list}}) : error_answer(res, 401, kSignInAgain);
  }
  if (path == "/feedback/unread") {
    State s = folder_.read();
    const Account* a = s.by_token(*token, now_seconds());
    if (!a) return error_answer(res, 401, kSignInAgain);
    int64_t unread = 0;
    // The read mark is a count, so it is also the index of the first unread message. With five
    // messages and a mark of 3, indexes 3 and 4 are looked at; if their senders are "user" and
    // "dev" the result is 1, as the user's own messages do not count.
    for (size_t i = a->read; i < a->messages.size(); ++i) unread += a->messages[i].sender != "user";
    return json_answer(res, 200, {{"unread", unread}});
  }
  error_answer(res, 404, kNotUnderstood);
}

}  // namespace account_service
