// Sign-up, sign-in by e-mail or browser, the session check and sign-out, and their commands.
#include "account/sign_in.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <thread>

#include "account/service.hpp"
#include "account/session.hpp"
#include "account/tours.hpp"
#include "platform/opener/opener.hpp"
#include "util/error.hpp"
#include "account/state_host.hpp"
#include "dispatch/command.hpp"
#include "util/json_record.hpp"

namespace auth {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Runs the account's life on this computer: sign-up, sign-in by password or browser, the session
// check and sign-out, each also registered as a command. Both sign-in ways end in finish_sign_in,
// which stores the token, switches account and records the e-mail. Sign-out and a session refused
// by the service both go through leave_account, which undoes this. Requests go through post, and
// the outcome reaches the caller as a SignInStatus or a UserError.
const char* kNoServer = "Couldn't reach the server. Check your connection.";

SignInStatus signed_out(std::string reason = "") { return {"signedout", "", std::move(reason)}; }

// After the service accepted a sign-in: keep the token, move to the account,
// record it there and report the build.
SignInStatus finish_sign_in(Host& h, const std::string& token, const std::string& email, bool remember) {
  try {
    *h.session_token().lock() = token;
  } catch (const UserError&) {
  }
  if (remember) kc_set(token);
  else kc_clear();  // memory only, for the rest of this run
  h.switch_account(email);
  {
    // The store is locked only after the switch, so the sign-in is recorded in the new account's
    // state. The block releases it before the calls below use the host again.
    auto st = h.store().lock();
    st->auth = kelvra::AuthState{"", email, unix_now()};
    // A token set aside at load belongs to an earlier session; left here, current_token could
    // later fall back to it.
    st->carried_session_token.reset();
    st->save(h.store_path());
  }
  // The account's database was loaded before the sign-in was recorded: give
  // it the e-mail now, or its audit entries name nobody until the next check.
  h.set_db_account(email);
  note_build(check_in(token, h));
  return {"ok", email, ""};
}

// Ends a session on this computer: nothing kept, and the signed-out account in
// use, so no window goes on reading the previous account's data.
void leave_account(Host& h) {
  // Must come before the switch: it clears the sign-in from the store in use, which the switch may
  // change.
  clear_session(h);
  try {
    h.switch_account("");
  } catch (const std::exception&) {
    // If the switch fails, the empty e-mail is at least written as the current one.
    h.write_current_email("");
  }
}

}  // namespace

template <class V>
void fields(V& v, SignInStatus& s) {
  v.req("state", s.state);
  v.req("email", s.email);
  v.req("reason", s.reason);
}
KELVRA_JSON_WRITER(SignInStatus)

void signup(const std::string& email, const std::string& password) {
  Posted p = post("/signup", Json{{"email", email}, {"password", password}}, 15);
  if (!p) throw UserError("Couldn't reach the sign-up server. Check your connection.");
  if (p.status == 200) return;
  throw UserError(text_at(p.answer, "error").value_or("Sign-up failed."));
}

// The result is dropped, so an unreachable service or a refusal is not reported to the caller.
void resend_verify(const std::string& email) { post("/resend-verify", Json{{"email", email}}, 15); }

SignInStatus login(Host& h, const std::string& email, const std::string& password, bool remember) {
  Posted p = post("/login", Json{{"email", email}, {"password", password}}, 15);
  if (!p) throw UserError(kNoServer);
  if (p.status != 200) throw UserError(text_at(p.answer, "error").value_or("Sign-in failed."));
  std::string token = text_at(p.answer, "token").value_or("");
  // The service's form of the address wins over what was typed, since the account is switched to
  // and recorded under it.
  std::string who = text_at(p.answer, "email").value_or(email);
  return finish_sign_in(h, token, who, remember);
}

bool may_open(const std::string& url, const std::string& base) {
  std::string host = host_of(base);
  // The hosts are compared whole because a prefix test alone would let a base host "a.b" match
  // "a.bc". The prefix test then keeps the URL under the base's path. An empty base has no host
  // and is refused.
  return !host.empty() && url.rfind("https://", 0) == 0 && host_of(url) == host &&
         url.compare(0, base.size(), base) == 0;
}

std::string new_state_value() {
  unsigned char bytes[24];
  // RAND_bytes returns 1 only on success; otherwise the buffer must not be used. The 24 bytes
  // become 48 hex digits, a byte 0x3f giving "3f".
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw UserError("Couldn't open your browser to sign in.");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

SignInStatus oauth_login(Host& h, const std::string& provider, bool remember) {
  // The provider goes into the URL's path as it is, so only these two names get through.
  if (provider != "google" && provider != "microsoft") throw UserError("Unknown sign-in provider.");
  // One copy serves the browser address and every claim, so replacing the setting during the wait
  // cannot split them.
  Service svc = service();
  std::string s = new_state_value();
  // The same value goes to the browser and into each claim; it is what links the two.
  std::string url = svc.base + "/oauth/" + provider + "/start?s=" + s;
  if (svc.base.empty() || !may_open(url, svc.base) || !platform::open_uri(url))
    throw UserError("Couldn't open your browser to sign in.");
  // Blocks the calling thread. At the default 2000 ms, 90 attempts sleep for 180 seconds in all,
  // plus the time of each request, which has a timeout of 8 seconds.
  for (int attempt = 0; attempt < 90; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(svc.poll_ms));
    Posted p = post(svc, "/oauth/claim", Json{{"s", s}}, 8);
    // 501: the service has no browser sign-in at all, so no later claim can succeed.
    if (p && p.status == 501)
      throw UserError(text_at(p.answer, "error").value_or("Sign-in wasn't completed. Please try again."));
    // No answer, another status or an answer without a token counts as not finished yet, so a
    // short network failure does not end the wait.
    if (!p || p.status != 200) continue;
    auto token = text_at(p.answer, "token");
    if (!token || token->empty()) continue;
    return finish_sign_in(h, *token, text_at(p.answer, "email").value_or(""), remember);
  }
  throw UserError("Sign-in wasn't completed. Please try again.");
}

SignInStatus status(Host& h) {
  auto token = current_token(h);
  if (!token) return signed_out();
  // The lock lasts for this statement only, so the store is not held during the request below.
  std::string stored = h.store().lock()->auth.email;
  Posted p = post("/validate", check_in(*token, h), 6);
  // Only a 401 ends the session here. Other failures report "ok_offline" with the stored e-mail,
  // so being without a network signs nobody out.
  if (p && p.status == 401) {
    leave_account(h);
    return signed_out("Please sign in again.");
  }
  if (!p || p.status != 200) return {"ok_offline", stored, ""};
  // A missing "active" reads as null, and 1 or "true" does not equal true either, so anything but
  // a real true gives "locked". The token is kept in that case.
  bool active = p.answer.is_object() && p.answer.value("active", Json()) == Json(true);
  if (!active) return {"locked", stored, "This account has been disabled."};
  std::string email = text_at(p.answer, "email").value_or(stored);
  {
    auto st = h.store().lock();
    st->auth.email = email;
    st->auth.last_ok = unix_now();
    st->save(h.store_path());
  }
  h.set_db_account(email);
  // Kept under the e-mail just confirmed, and only when the answer carries a secret; otherwise
  // nothing is changed.
  if (auto secret = text_at(p.answer, "lan_secret")) lan_keep_account_secret(email, *secret);
  return {"ok", email, ""};
}

// Tells the service the session is over, on a thread of its own: signing out
// on this computer never waits for the service, nor fails when it is away.
void end_session_at_service(const std::string& token) {
  // The thread outlives this call, so it owns copies of the service and the token. Its result is
  // ignored.
  std::thread([svc = service(), token] { post(svc, "/logout", Json{{"token", token}}, 6); }).detach();
}

SignInStatus logout(Host& h) {
  // Read first, because leave_account clears the token that the service still has to be told
  // about.
  auto token = current_token(h);
  leave_account(h);
  if (token && !token->empty()) end_session_at_service(*token);
  return signed_out();
}

namespace {

using dispatch::arg;
constexpr unsigned kWin = dispatch::kWindow | dispatch::kState;

const dispatch::Register r_signup{{.name = "auth_signup",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("email"), arg<std::string>("password")},
    .body = [](dispatch::Call& c) -> Json {
      signup(c.args.get<std::string>("email"), c.args.get<std::string>("password"));
      return nullptr;
    }}};

const dispatch::Register r_resend{{.name = "auth_resend_verify",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("email")},
    .body = [](dispatch::Call& c) -> Json {
      resend_verify(c.args.get<std::string>("email"));
      return nullptr;
    }}};

const dispatch::Register r_login{{.name = "auth_login",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("email"), arg<std::string>("password"), arg<bool>("remember")},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      return login(
          h, c.args.get<std::string>("email"), c.args.get<std::string>("password"), c.args.get<bool>("remember"));
    }}};

const dispatch::Register r_oauth{{.name = "oauth_login",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("provider"), arg<bool>("remember")},
    .inject = kWin | dispatch::kApp,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      // The command does not return until a claim succeeds, the service answers 501 or the
      // attempts run out.
      return oauth_login(h, c.args.get<std::string>("provider"), c.args.get<bool>("remember"));
    }}};

const dispatch::Register r_status{{.name = "auth_status",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      return status(h);
    }}};

const dispatch::Register r_logout{{.name = "auth_logout",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      return logout(h);
    }}};

}  // namespace

}  // namespace auth
