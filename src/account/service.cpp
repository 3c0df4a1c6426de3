// The account service's address, read from the environment and checked, and the POST every request makes.
#include "account/service.hpp"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "dispatch/command.hpp"
#include "platform/http/client.hpp"

namespace auth {

namespace {

// Holds one process-wide service setting and sends JSON POSTs to it. The setting is filled from
// the environment on first use or replaced by set_service, and both ways pass the same check,
// which blanks an unusable address so that post reports an error instead of sending. This mutex
// guards the setting; service() returns a copy, so requests run without the lock and keep their
// address if the setting is replaced meanwhile.
std::mutex g_m;
// Callers hold g_m while they use the reference. An empty optional means the environment has not
// been read yet.
std::optional<Service>& slot() {
  static std::optional<Service> s;
  return s;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // getenv gives null for an unset name, which std::string must not be built from; unset and empty
  // become the same here.
  return v ? v : "";
}

Service checked(Service s) {
  if (!s.base.empty()) {
    std::string why = address_problem(s.base);
    if (!why.empty()) {
      std::cerr << "[kelvra] account service address ignored: " << why << "\n";
      s.base.clear();
    }
  }
  // Catches zero and negative waits: atoi turns "abc" into 0, which becomes 2000.
  if (s.poll_ms < 1) s.poll_ms = 2000;
  return s;
}

}  // namespace

std::string address_problem(const std::string& base) {
  if (base.rfind("https://", 0) != 0) return "it must begin with https://";
  // The prefix test above has already ruled out an empty string, for which back() is undefined.
  if (base.back() == '/') return "it must not end with /";
  if (host_of(base).empty()) return "it names no host";
  if (base.find_first_of("?# \t\r\n") != std::string::npos) return "it must be a plain address";
  return "";
}

std::string host_of(const std::string& url) {
  if (url.rfind("https://", 0) != 0) return "";
  std::string rest = url.substr(8);
  size_t end = rest.find_first_of("/?#");
  // With "host:8443/app" after the scheme, this keeps "host:8443"; with no delimiter, end is npos
  // and the whole rest is taken.
  std::string host = rest.substr(0, end);
  if (host.empty() || host.find('@') != std::string::npos) return "";  // no user info in our addresses
  return host;
}

Service service() {
  std::lock_guard<std::mutex> g(g_m);
  auto& s = slot();
  if (!s) {
    Service fresh;
    fresh.base = env("KELVRA_ACCOUNT_SERVICE");
    fresh.extra_ca_file = env("KELVRA_ACCOUNT_SERVICE_CA");
    std::string poll = env("KELVRA_OAUTH_POLL_MS");
    if (!poll.empty()) fresh.poll_ms = std::atoi(poll.c_str());
    s = checked(std::move(fresh));
    if (s->base.empty()) std::cerr << "[kelvra] no account service address is set (KELVRA_ACCOUNT_SERVICE)\n";
  }
  return *s;
}

void set_service(Service s) {
  std::lock_guard<std::mutex> g(g_m);
  slot() = checked(std::move(s));
}

Posted post(const std::string& path, const kelvra::Json& body, int timeout_seconds) {
  return post(service(), path, body, timeout_seconds);
}

Posted post(const Service& svc, const std::string& path, const kelvra::Json& body, int timeout_seconds) {
  Posted out;
  if (svc.base.empty()) {
    out.error = "no account service address is set";
    return out;
  }
  try {
    http::Options o;
    o.timeout_ms = static_cast<long>(timeout_seconds) * 1000;
    o.extra_ca_file = svc.extra_ca_file;
    o.extra_ca_pem = svc.extra_ca_pem;
    http::Client client(o);
    // No header beyond the content type: the token travels in the body.
    http::Response r = client.send(http::Request::post_json(svc.base + path, body));
    // Set before the body is parsed, so a reply that is not JSON still counts as answered, with
    // its status and an empty object.
    out.answered = true;
    out.status = static_cast<uint16_t>(r.status);
    if (auto j = r.json()) out.answer = std::move(*j);
  } catch (const std::exception& e) {
    // Failures come back in the result with answered false, so callers test the Posted instead of
    // catching.
    out.error = e.what();
  }
  return out;
}

kelvra::Json account_pages(const Service& svc) {
  if (svc.base.empty()) return nullptr;
  kelvra::Json out = kelvra::Json::object();
  for (const char* page : {"terms", "privacy", "forgot", "signup"}) out[page] = svc.base + "/" + page;
  return out;
}

std::optional<std::string> text_at(const kelvra::Json& answer, const char* key) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(key);
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

namespace {

const dispatch::Register r_pages{
    {.name = "auth_pages", .kind = dispatch::Kind::Sync, .params = {}, .body = [](dispatch::Call&) -> kelvra::Json {
       return account_pages(service());
     }}};

}  // namespace

}  // namespace auth
