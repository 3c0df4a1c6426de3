// The session token: cached in memory, kept in the key ring (service "Kelvra",
// user "session-token") when the user asked to be remembered, and never in
// app.json. A key ring that cannot be reached leaves the token in memory only.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "account/host.hpp"

namespace auth {

inline constexpr const char* kTokenUser = "session-token";

std::optional<std::string> current_token(Host& h);
void kc_set(const std::string& token);
void kc_clear();
// Forgets everything that belongs to a sign-in; never fails.
void clear_session(Host& h);

// What the account service asks of LAN pairing. The LAN subsystem installs its
// functions at start-up; until then these do nothing.
struct LanLink {
  std::function<void()> stop;
  std::function<void(const std::string& email, const std::string& secret)> keep_account_secret;
  std::function<void(const std::string& email)> drop_account_secret;
};
void set_lan_link(LanLink link);
void lan_stop();
void lan_keep_account_secret(const std::string& email, const std::string& secret);
void lan_drop_account_secret(const std::string& email);

int64_t unix_now();
std::string trim(const std::string& s);

}  // namespace auth
