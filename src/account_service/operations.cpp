// Making accounts, setting passwords, ending sessions and replying, each one locked change of the state.
#include "account_service/operations.hpp"

#include <ctime>

#include "account_service/crypto.hpp"

namespace account_service {

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

Made sign_up(StateFolder& f, const std::string& raw_email, const std::string& password) {
  std::string email = trim(raw_email);
  if (std::string why = email_problem(email); !why.empty()) return {400, why};
  if (std::string why = password_problem(password); !why.empty()) return {400, why};
  if (f.read().find(email)) return {409, kTaken};
  // Hashing takes a while: it happens outside the lock, and the address is checked again inside.
  std::string hash = hash_password(password);
  Made out;
  f.change([&](State& s) {
    if (s.find(email)) {
      out = {409, kTaken};
      return false;
    }
    Account a;
    a.email = email;
    a.password_hash = hash;
    a.lan_secret = random_hex32();
    a.created_at = now_seconds();
    s.accounts.push_back(std::move(a));
    return true;
  });
  return out;
}

bool set_password(StateFolder& f, const std::string& email, const std::string& password) {
  if (!f.read().find(email)) return false;
  std::string hash = hash_password(password);
  bool found = false;
  f.change([&](State& s) {
    Account* a = s.find(email);
    if (!a) return false;
    found = true;
    a->password_hash = hash;
    // Whoever signed in with the old password is signed out.
    a->sessions.clear();
    return true;
  });
  return found;
}

std::optional<size_t> revoke(StateFolder& f, const std::string& email) {
  std::optional<size_t> ended;
  f.change([&](State& s) {
    Account* a = s.find(email);
    if (!a) return false;
    ended = a->sessions.size();
    a->sessions.clear();
    return true;
  });
  return ended;
}

bool add_reply(StateFolder& f, const std::string& email, const std::string& text) {
  bool found = false;
  f.change([&](State& s) {
    Account* a = s.find(email);
    if (!a) return false;
    found = true;
    a->messages.push_back({"dev", text, "", now_seconds()});
    return true;
  });
  return found;
}

}  // namespace account_service
