// The service's records: accounts with their password hash, sessions (token
// hashes only), LAN secret and feedback conversation; the e-mail and password rules.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace account_service {

struct Message {
  std::string sender;  // "user", or "dev" for the person running the service
  std::string body;
  std::string meta;
  int64_t created_at = 0;
};

struct Session {
  std::string token_sha256;  // the token itself is never kept
  int64_t created_at = 0;
};

struct Account {
  std::string email;  // as signed up, trimmed; compared through email_key
  std::string password_hash;
  std::string lan_secret;  // 64 hex digits, made once
  int64_t created_at = 0;
  std::vector<Session> sessions;
  std::vector<Message> messages;
  uint64_t read = 0;  // how many messages the user has seen listed
};

struct State {
  std::vector<Account> accounts;

  Account* find(const std::string& email);  // any case, trimmed
  const Account* find(const std::string& email) const;
  // The account whose unexpired session the token opens.
  Account* by_token(const std::string& token, int64_t now);
};

// A session lasts this long from its sign-in.
inline constexpr int64_t kSessionSeconds = 30 * 24 * 3600;
bool session_live(const Session& s, int64_t now);
void drop_expired(Account& a, int64_t now);

kelvra::Json to_json(const State& s);
// Throws kelvra::JsonError with the reader's message.
State state_from_json(const kelvra::Json& j);

// ASCII white space off both ends.
std::string trim(const std::string& s);
// The lower-cased trimmed address: how two addresses are compared.
std::string email_key(const std::string& email);
// Empty when the trimmed address is usable, else the sentence for the user.
std::string email_problem(const std::string& trimmed);
std::string password_problem(const std::string& password);

inline constexpr const char* kWrongLogin = "Wrong e-mail or password.";
inline constexpr const char* kTaken = "An account with this e-mail already exists.";
inline constexpr size_t kMaxEmail = 254;
inline constexpr size_t kMinPassword = 8;
inline constexpr size_t kMaxPassword = 1024;

}  // namespace account_service
