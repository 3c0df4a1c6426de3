// Signing up, in (e-mail and password, or through the browser), the session
// check and signing out.
#pragma once
#include <string>

#include "account/host.hpp"
#include "util/json.hpp"

namespace auth {

struct SignInStatus {
  std::string state;  // "signedout", "ok", "ok_offline", "locked"
  std::string email;
  std::string reason;
};
void to_json(kelvra::Json& j, const SignInStatus& s);

void signup(const std::string& email, const std::string& password);
void resend_verify(const std::string& email);
SignInStatus login(Host& h, const std::string& email, const std::string& password, bool remember);
SignInStatus oauth_login(Host& h, const std::string& provider, bool remember);
SignInStatus status(Host& h);
SignInStatus logout(Host& h);

// The browser sign-in address may only lead to the configured service.
bool may_open(const std::string& url, const std::string& base);
// 24 random bytes as 48 lower-case hex digits.
std::string new_state_value();

}  // namespace auth
