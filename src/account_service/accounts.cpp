// Reading and writing the account records, and the rules for addresses and passwords.
#include "account_service/accounts.hpp"

#include <algorithm>
#include <string_view>

#include "account_service/crypto.hpp"

namespace account_service {

using kelvra::Json;
using kelvra::JsonError;
using kelvra::RecordReader;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_hex64(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Message message_from(const Json& j) {
  RecordReader r(j, "Message");
  Message m;
  r.req("sender", m.sender);
  r.req("body", m.body);
  r.req("meta", m.meta);
  r.req("created_at", m.created_at);
  return m;
}

Session session_from(const Json& j) {
  RecordReader r(j, "Session");
  Session s;
  r.req("token_sha256", s.token_sha256);
  r.req("created_at", s.created_at);
  if (!is_hex64(s.token_sha256)) throw JsonError("a session's `token_sha256` is not 64 hex digits");
  return s;
}

Account account_from(const Json& j) {
  RecordReader r(j, "Account");
  Account a;
  r.req("email", a.email);
  r.req("password_hash", a.password_hash);
  r.req("lan_secret", a.lan_secret);
  r.req("created_at", a.created_at);
  Json sessions, messages;
  r.req("sessions", sessions);
  r.req("messages", messages);
  r.req("read", a.read);
  if (!sessions.is_array() || !messages.is_array()) throw JsonError("`sessions` and `messages` must be sequences");
  for (const auto& s : sessions) a.sessions.push_back(session_from(s));
  for (const auto& m : messages) a.messages.push_back(message_from(m));
  if (!email_problem(a.email).empty()) throw JsonError("an account's `email` is not an address");
  if (!is_hex64(a.lan_secret)) throw JsonError("an account's `lan_secret` is not 64 hex digits");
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

const Account* State::find(const std::string& email) const { return const_cast<State*>(this)->find(email); }

Account* State::by_token(const std::string& token) {
  if (token.empty()) return nullptr;
  std::string h = sha256_hex(token);
  for (auto& a : accounts)
    for (const auto& s : a.sessions)
      if (s.token_sha256 == h) return &a;
  return nullptr;
}

Json to_json(const State& s) {
  Json accounts = Json::array();
  for (const auto& a : s.accounts) {
    Json sessions = Json::array(), messages = Json::array();
    for (const auto& x : a.sessions) sessions.push_back({{"token_sha256", x.token_sha256}, {"created_at", x.created_at}});
    for (const auto& m : a.messages)
      messages.push_back({{"sender", m.sender}, {"body", m.body}, {"meta", m.meta}, {"created_at", m.created_at}});
    accounts.push_back({{"email", a.email},
                        {"password_hash", a.password_hash},
                        {"lan_secret", a.lan_secret},
                        {"created_at", a.created_at},
                        {"sessions", sessions},
                        {"messages", messages},
                        {"read", a.read}});
  }
  return {{"format", 1}, {"accounts", accounts}};
}

State state_from_json(const Json& j) {
  RecordReader r(j, "State");
  int64_t format = 0;
  r.req("format", format);
  if (format != 1) throw JsonError("unknown `format` " + std::to_string(format));
  Json accounts;
  r.req("accounts", accounts);
  if (!accounts.is_array()) throw JsonError("`accounts` must be a sequence");
  State s;
  for (const auto& a : accounts) {
    Account acc = account_from(a);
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
  if (at == 0 || at == std::string::npos || at + 1 == t.size() || t.find('@', at + 1) != std::string::npos) return bad;
  // Characters an address only holds inside quotes, which no one types into a sign-up form.
  for (unsigned char c : t)
    if (c <= 0x20 || c == 0x7f || std::string_view("<>()[]\\,;:\"").find(static_cast<char>(c)) != std::string_view::npos)
      return bad;
  std::string domain = t.substr(at + 1);
  if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos) return bad;
  return "";
}

std::string password_problem(const std::string& p) {
  if (p.size() < kMinPassword) return "Use at least 8 characters for your password.";
  if (p.size() > kMaxPassword) return "Use at most 1,024 characters for your password.";
  return "";
}

}  // namespace account_service
