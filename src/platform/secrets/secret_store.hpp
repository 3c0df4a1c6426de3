// Secrets (session token, access tokens, mail passwords) live in the system's
// key ring, addressed by service and user name; never in a file in clear.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "util/error.hpp"

namespace kelvra {

// The key ring could not be reached or refused the request. The message never
// carries the secret.
struct SecretError : std::runtime_error {
  explicit SecretError(const std::string& m) : std::runtime_error(m) {}
  ExpectedMark mark_;
};

// The key ring's own failure text said so a person can act on it: a missing
// Secret Service or default collection reads as such, never as a D-Bus path.
std::string key_ring_reason(const std::string& library_message);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual void set(const std::string& service, const std::string& user, const std::string& secret) = 0;
  // nullopt when there is no such entry.
  virtual std::optional<std::string> get(const std::string& service, const std::string& user) = 0;
  // No error when there was no entry.
  virtual void remove(const std::string& service, const std::string& user) = 0;
};

// For tests, and the fallback a caller may choose when no key ring is reachable.
class MemorySecretStore : public SecretStore {
 public:
  void set(const std::string& service, const std::string& user, const std::string& secret) override;
  std::optional<std::string> get(const std::string& service, const std::string& user) override;
  void remove(const std::string& service, const std::string& user) override;
  // Tests: make every call fail as an unreachable key ring would.
  void set_unreachable(bool v) { unreachable_ = v; }

 private:
  std::mutex m_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  bool unreachable_ = false;
};

// The freedesktop Secret Service through libsecret.
class LibsecretStore : public SecretStore {
 public:
  void set(const std::string& service, const std::string& user, const std::string& secret) override;
  std::optional<std::string> get(const std::string& service, const std::string& user) override;
  void remove(const std::string& service, const std::string& user) override;
};

// The process-wide store: the system key ring unless a test installed another.
SecretStore& secrets();
void set_secrets_for_testing(std::shared_ptr<SecretStore> s);

inline constexpr const char* kSecretService = "Kelvra";

}  // namespace kelvra
