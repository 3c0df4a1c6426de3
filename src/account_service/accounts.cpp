// The account records' field lists and checks, and the rules for addresses and passwords.
#include "account_service/accounts.hpp"

#include <algorithm>
#include <string_view>

#include "account_service/crypto.hpp"
#include "util/json_record.hpp"

namespace account_service {

using kelvra::Json;
using kelvra::JsonError;
using kelvra::RecordReader;

namespace {

// Converts the service's state to and from JSON and holds the rules for addresses, passwords and
// session terms. Loading runs each account through its field list and then through account_from,
// and state_from_json refuses a second account with the same address. Addresses are compared
// through email_key, and a session is found by the SHA-256 of its token. Lookups return pointers
// into State::accounts, which adding or removing accounts can invalidate.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Lower case only, the form sha256_hex and random_hex32 produce; an upper-case digest could never
// equal a computed one.
bool is_hex64(const std::string& s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

template <class V>
void fields(V& v, Message& m) {
  v.req("sender", m.sender);
  v.req("body", m.body);
  v.req("meta", m.meta);
  v.req("created_at", m.created_at);
}
KELVRA_JSON_RECORD(Message)

template <class V>
void fields(V& v, Session& s) {
  v.req("token_sha256", s.token_sha256);
  v.req("created_at", s.created_at);
}
KELVRA_JSON_RECORD(Session)

// Read only through account_from, which adds the checks.
template <class V>
void fields(V& v, Account& a) {
  v.req("email", a.email);
  v.req("password_hash", a.password_hash);
  v.req("lan_secret", a.lan_secret);
  v.req("created_at", a.created_at);
  v.req("sessions", a.sessions);
  v.req("messages", a.messages);
  v.req("read", a.read);
}
KELVRA_JSON_RECORD(Account)

namespace {

Account account_from(const Json& j) {
  Account a;
  read_value(j, a);
  for (const auto& s : a.sessions)
    if (!is_hex64(s.token_sha256)) throw JsonError("a session's `token_sha256` is not 64 hex digits");
  // The address is tested as stored, not trimmed first, so outer white space also makes it fail.
  if (!email_problem(a.email).empty()) throw JsonError("an account's `email` is not an address");
  if (!is_hex64(a.lan_secret)) throw JsonError("an account's `lan_secret` is not 64 hex digits");
  // Clamped rather than refused: with 3 messages a count of 5 becomes 3, so it never points past
  // the list.
  if (a.read > a.messages.size()) a.read = a.messages.size();
  return a;
}

}  // namespace

Account* State::find(const std::string& email) {
  std::string key = email_key(email);
  for (auto& a : accounts)
    if (email_key(a.email) == key) return &a;
  return nullptr;
}

// Shares the search above, which changes nothing in the state; the result becomes const again on
// return.
const Account* State::find(const std::string& email) const { return const_cast<State*>(this)->find(email); }

Account* State::by_token(const std::string& token, int64_t now) {
  if (token.empty()) return nullptr;
  // The first session with this hash decides: if it has ended, the answer is nullptr and the
  // search stops.
  std::string h = sha256_hex(token);
  for (auto& a : accounts)
    for (const auto& s : a.sessions)
      if (s.token_sha256 == h) return session_live(s, now) ? &a : nullptr;
  return nullptr;
}

// A session stamped in the future (a clock set back) ends too, or it would outlive its term.
bool session_live(const Session& s, int64_t now) { return s.created_at <= now && now - s.created_at < kSessionSeconds; }

// The age must stay below kSessionSeconds, 2592000: a session created at 1000 is kept at 2592999
// and dropped at 2593000.
void drop_expired(Account& a, int64_t now) {
  std::erase_if(a.sessions, [&](const Session& s) { return !session_live(s, now); });
}

// state_from_json accepts only this format number, so the two must change together.
Json to_json(const State& s) { return {{"format", 1}, {"accounts", kelvra::value_of(s.accounts)}}; }

State state_from_json(const Json& j) {
  RecordReader r(j, "State");
  int64_t format = 0;
  r.req("format", format);
  // Tested before the accounts are read, so another layout is refused by its number and not by
  // some field that fails to match.
  if (format != 1) throw JsonError("unknown `format` " + std::to_string(format));
  Json accounts;
  r.req("accounts", accounts);
  if (!accounts.is_array()) throw JsonError("`accounts` must be a sequence");
  State s;
  for (const auto& a : accounts) {
    Account acc = account_from(a);
    // Compared through email_key, so addresses differing only in case clash. Were both let in,
    // find would reach only the first.
    if (s.find(acc.email)) throw JsonError("two accounts share one address");
    s.accounts.push_back(std::move(acc));
  }
  return s;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Folds only A to Z, by hand, so the key does not depend on the locale and other bytes stay as
// they are.
std::string email_key(const std::string& email) {
  std::string k = trim(email);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

std::string email_problem(const std::string& t) {
  const char* bad = "Enter a valid e-mail address.";
  if (t.empty()) return "Enter your e-mail address.";
  if (t.size() > kMaxEmail) return "An e-mail address has at most 254 characters.";
  size_t at = t.find('@');
  // Exactly one @ with text on both sides: "ann", "@b.org", "ann@" and "a@b@c" all fail.
  if (at == 0 || at == std::string::npos || at + 1 == t.size() || t.find('@', at + 1) != std::string::npos) return bad;
  // Characters an address only holds inside quotes, which no one types into a sign-up form.
  for (unsigned char c : t)
    if (c <= 0x20 || c == 0x7f ||
        std::string_view("<>()[]\\,;:\"").find(static_cast<char>(c)) != std::string_view::npos)
      return bad;
  // The @ test above leaves at least one character here, so front and back are valid. "a..b"
  // fails, while a name without a dot, such as "localhost", passes.
  std::string domain = t.substr(at + 1);
  if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos) return bad;
  return "";
}

// Both limits are inclusive: sizes 8 and 1024 pass.
std::string password_problem(const std::string& p) {
  if (p.size() < kMinPassword) return "Use at least 8 characters for your password.";
  if (p.size() > kMaxPassword) return "Use at most 1,024 characters for your password.";
  return "";
}

}  // namespace account_service
