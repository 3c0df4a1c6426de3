// The one road to the account service: a blocking JSON POST to the configured
// base address. The address is a setting (KELVRA_ACCOUNT_SERVICE); there is no
// built-in host, so an unset or unusable address fails every request.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace auth {

// The program's version as the service sees it (the build's project version).
inline constexpr const char* kVersion = KELVRA_VERSION;

struct Service {
  std::string base;           // "https://host[:port][/prefix]", no trailing "/"
  std::string extra_ca_file;  // a CA trusted besides the system's (self-hosted or test services)
  std::string extra_ca_pem;
  int poll_ms = 2000;  // between browser sign-in claims
};

// Read once from the environment: KELVRA_ACCOUNT_SERVICE, KELVRA_ACCOUNT_SERVICE_CA,
// KELVRA_OAUTH_POLL_MS. An address that is not https: or ends in "/" is refused
// with one "[kelvra]" line and treated as unset.
Service service();
// For start-up code and tests; the same checks apply.
void set_service(Service s);
// Empty when the address is usable, else why not (for the log line).
std::string address_problem(const std::string& base);
// The host (with port) of a usable https: address; empty otherwise.
std::string host_of(const std::string& url);

// The service's own web pages (terms, privacy, password reset, sign-up) under
// its base address; null when no address is set, so the page shows no links.
kelvra::Json account_pages(const Service& svc);

struct Posted {
  bool answered = false;
  uint16_t status = 0;
  kelvra::Json answer = kelvra::Json::object();  // an empty object when the body was empty or not JSON
  std::string error;                             // the HTTP client's text; never shown to the user
  explicit operator bool() const { return answered; }
};

Posted post(const std::string& path, const kelvra::Json& body, int timeout_seconds);
// The same against a given service (the check-in thread carries its own copy).
Posted post(const Service& svc, const std::string& path, const kelvra::Json& body, int timeout_seconds);

// Lenient reading of answers: a missing key or another type counts as absent.
std::optional<std::string> text_at(const kelvra::Json& answer, const char* key);

}  // namespace auth
