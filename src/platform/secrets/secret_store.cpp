// The key ring through libsecret, the in-memory store for tests, and the one store in use.
#include "platform/secrets/secret_store.hpp"

#include <libsecret/secret.h>

#include <cstdio>

namespace kelvra {

void MemorySecretStore::set(const std::string& service, const std::string& user, const std::string& secret) {
  std::lock_guard<std::mutex> g(m_);
  // Tested before the map is touched, so a failing call leaves the stored entries as they were.
  if (unreachable_) throw SecretError("the key ring is not available");
  items_[{service, user}] = secret;
}

std::optional<std::string> MemorySecretStore::get(const std::string& service, const std::string& user) {
  std::lock_guard<std::mutex> g(m_);
  if (unreachable_) throw SecretError("the key ring is not available");
  auto it = items_.find({service, user});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretStore::remove(const std::string& service, const std::string& user) {
  std::lock_guard<std::mutex> g(m_);
  if (unreachable_) throw SecretError("the key ring is not available");
  items_.erase({service, user});
}

// The first match wins, so the order matters: a text naming both the collection path and D-Bus is
// reported as a missing collection. Matching is by plain, case-sensitive substrings of the
// library's message.
std::string key_ring_reason(const std::string& m) {
  auto has = [&](const char* part) { return m.find(part) != std::string::npos; };
  // gnome-keyring without a login key ring answers "Object does not exist at path
  // “/org/freedesktop/secrets/collection/login”".
  if (has("/org/freedesktop/secrets/collection"))
    return "the key ring has no default collection to keep it in (start your desktop's key ring, such as GNOME "
           "Keyring, and unlock it once)";
  if (has("org.freedesktop.secrets") || has("autolaunch") || has("Autolaunch") || has("D-Bus") || has("DBus"))
    return "no key ring (GNOME Keyring or another Secret Service) is running for this session";
  if (has("locked") || has("dismissed") || has("Cancelled") || has("cancelled"))
    return "the key ring is locked: unlock it and try again";
  // Unknown texts pass through unchanged; fail() compares the two to see whether anything was
  // reworded.
  return m;
}

namespace {

const SecretSchema* schema() {
  // The schema name and both attributes take part in finding an entry, so changing one would leave
  // secrets already stored out of reach. The null name ends the attribute list.
  static const SecretSchema s = {"org.kelvra.Secret", SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes over err: the message is copied before the error is freed, and a null err gets a general
// sentence.
[[noreturn]] void fail(GError* err) {
  std::string m = err && err->message ? err->message : "the key ring refused the request";
  if (err) g_error_free(err);
  std::string said = key_ring_reason(m);
  // The library's own words go to stderr only when the exception no longer carries them.
  if (said != m) std::fprintf(stderr, "[kelvra] key ring: %s\n", m.c_str());
  throw SecretError(said);
}

}  // namespace

void LibsecretStore::set(const std::string& service, const std::string& user, const std::string& secret) {
  GError* err = nullptr;
  // The label is for people browsing the key ring; lookups go by the service and user attributes.
  std::string label = service + ": " + user;
  // Attributes are passed as name and value pairs closed by nullptr; storing the same pair again
  // replaces the earlier secret.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
      &err, "service", service.c_str(), "user", user.c_str(), nullptr);
  if (!ok || err) fail(err);
}

std::optional<std::string> LibsecretStore::get(const std::string& service, const std::string& user) {
  GError* err = nullptr;
  gchar* pw =
      secret_password_lookup_sync(schema(), nullptr, &err, "service", service.c_str(), "user", user.c_str(), nullptr);
  // Must come before the null test: a failed lookup also returns null and would otherwise pass for
  // a missing entry.
  if (err) fail(err);
  if (!pw) return std::nullopt;
  std::string out = pw;
  // Libsecret's own free wipes the buffer before releasing it, which g_free() would not.
  secret_password_free(pw);
  return out;
}

void LibsecretStore::remove(const std::string& service, const std::string& user) {
  GError* err = nullptr;
  // The result is ignored because it is also false when nothing matched; only err marks a failure.
  secret_password_clear_sync(schema(), nullptr, &err, "service", service.c_str(), "user", user.c_str(), nullptr);
  if (err) fail(err);
}

namespace {
std::mutex g_m;
std::shared_ptr<SecretStore>& slot() {
  static std::shared_ptr<SecretStore> s;
  return s;
}
}  // namespace

SecretStore& secrets() {
  std::lock_guard<std::mutex> g(g_m);
  auto& s = slot();
  // Created on first use, so a store installed earlier by a test keeps the LibsecretStore from
  // being made.
  if (!s) s = std::make_shared<LibsecretStore>();
  return *s;
}

void set_secrets_for_testing(std::shared_ptr<SecretStore> s) {
  std::lock_guard<std::mutex> g(g_m);
  // A null pointer empties the slot, and the next secrets() call makes a LibsecretStore again.
  slot() = std::move(s);
}

}  // namespace kelvra
