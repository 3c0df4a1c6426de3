// Finding, keeping and clearing the session token (memory, key ring, an older app.json), and the LAN hooks.
#include "account/session.hpp"

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>

#include "platform/secrets/secret_store.hpp"

namespace auth {

using kelvra::SecretError;

namespace {

// One line each time the key ring goes away explains why a sign-in will not
// outlive the run; a call that works again re-arms it.
std::atomic<bool> g_ring_down{false};
void note_key_ring_up() { g_ring_down.store(false); }
void note_key_ring_down(const SecretError& e) {
  if (!g_ring_down.exchange(true))
    std::cerr << "[kelvra] the key ring is not reachable (" << e.what()
              << "); the session is kept in memory for this run only\n";
}

std::optional<std::string> kc_get() {
  try {
    auto v = kelvra::secrets().get(kelvra::kSecretService, kTokenUser);
    note_key_ring_up();
    if (v && !v->empty()) return v;
  } catch (const SecretError& e) {
    note_key_ring_down(e);
  }
  return std::nullopt;
}

void cache_put(Host& h, const std::optional<std::string>& v) {
  try {
    *h.session_token().lock() = v;
  } catch (const kelvra::UserError&) {
    // poisoned: the cache step is skipped
  }
}

std::mutex g_lan_m;
LanLink& lan() {
  static LanLink l;
  return l;
}
LanLink lan_copy() {
  std::lock_guard<std::mutex> g(g_lan_m);
  return lan();
}

}  // namespace

std::string trim(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

int64_t unix_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : s.count();
}

void kc_set(const std::string& token) {
  try {
    kelvra::secrets().set(kelvra::kSecretService, kTokenUser, token);
    note_key_ring_up();
  } catch (const SecretError& e) {
    note_key_ring_down(e);
  }
}

void kc_clear() {
  try {
    kelvra::secrets().remove(kelvra::kSecretService, kTokenUser);
    note_key_ring_up();
  } catch (const SecretError& e) {
    note_key_ring_down(e);
  }
}

std::optional<std::string> current_token(Host& h) {
  try {
    auto c = h.session_token().lock();
    if (*c) return *c;
  } catch (const kelvra::UserError&) {
  }
  if (auto v = kc_get()) {
    cache_put(h, v);
    return v;
  }
  std::string token;
  try {
    auto st = h.store().lock();
    if (!st->auth.token.empty()) {
      // An older app.json still carries the token: move it out of the file.
      token = std::move(st->auth.token);
      st->auth.token.clear();
      st->save(h.store_path());
    } else if (st->carried_session_token && !st->carried_session_token->empty()) {
      // Taken out of the file at load while the key ring was away.
      token = std::move(*st->carried_session_token);
      st->carried_session_token.reset();
    }
  } catch (const kelvra::UserError&) {
    return std::nullopt;
  }
  if (token.empty()) return std::nullopt;
  kc_set(token);
  cache_put(h, token);
  return token;
}

void clear_session(Host& h) {
  lan_stop();
  std::string email;
  try {
    email = h.store().lock()->auth.email;
  } catch (const kelvra::UserError&) {
  }
  if (!trim(email).empty()) lan_drop_account_secret(email);
  cache_put(h, std::nullopt);
  kc_clear();
  try {
    auto st = h.store().lock();
    st->auth = kelvra::AuthState{};
    st->carried_session_token.reset();
    st->save(h.store_path());
  } catch (const kelvra::UserError&) {
  }
}

void set_lan_link(LanLink link) {
  std::lock_guard<std::mutex> g(g_lan_m);
  lan() = std::move(link);
}

void lan_stop() {
  auto l = lan_copy();
  if (l.stop) l.stop();
}

void lan_keep_account_secret(const std::string& email, const std::string& secret) {
  auto l = lan_copy();
  if (l.keep_account_secret) l.keep_account_secret(email, secret);
}

void lan_drop_account_secret(const std::string& email) {
  auto l = lan_copy();
  if (l.drop_account_secret) l.drop_account_secret(email);
}

}  // namespace auth
