// SHA-256, HMAC, HKDF and X25519 through OpenSSL 3, and the hex reading rule of the pairing messages.
#include "lan/pairing/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace lan_pair {

namespace {

// Wraps OpenSSL for the pairing code: digests, key derivation, X25519 and hex. Failures go two
// ways: where the library or the random source is at fault, fatal() ends the process, while
// unusable input from another device, such as a public key or hex text, gives an empty optional
// the caller has to handle. Key material is returned by value, and clearing it with wipe() is up
// to the caller.
[[noreturn]] void fatal(const char* what) {
  std::cerr << "[kelvra] " << what << " failed in the crypto library\n";
  std::abort();
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

template <size_t N>
std::optional<std::array<uint8_t, N>> unhex_n(std::string_view t) {
  const char* ws = " \t\n\r\f\v";
  size_t b = t.find_first_not_of(ws);
  if (b == std::string_view::npos) return std::nullopt;
  t = t.substr(b, t.find_last_not_of(ws) - b + 1);
  // Fixes the length before the loop, which reads t[2 * i + 1] unchecked.
  if (t.size() != 2 * N) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    // The pair "a7" gives 10 and 7, so the byte is 10 * 16 + 7 = 167.
    int hi = digit(t[2 * i]), lo = digit(t[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

void random_bytes(uint8_t* out, size_t n) {
  // RAND_bytes reports success only as 1; 0 and -1 are both failures.
  if (RAND_bytes(out, static_cast<int>(n)) != 1) fatal("drawing random bytes");
}

Bytes32 sha256(std::string_view data) {
  Bytes32 d;
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data());
  return d;
}

Bytes32 hmac_sha256(std::string_view key, std::string_view message) {
  Bytes32 d;
  unsigned len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
          reinterpret_cast<const unsigned char*>(message.data()), message.size(), d.data(), &len) ||
      len != 32)
    fatal("HMAC");
  return d;
}

Bytes32 hkdf_sha256(std::string_view salt, std::string_view ikm, std::string_view info) {
  Ctx c(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  Bytes32 out;
  size_t len = out.size();
  auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // derive_init has to come before the setters, which work on an initialised context. These calls
  // can return negative values as well as 0, hence the <= 0 tests.
  if (!c || EVP_PKEY_derive_init(c.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(c.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_salt(c.get(), u(salt), static_cast<int>(salt.size())) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(c.get(), u(ikm), static_cast<int>(ikm.size())) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(c.get(), u(info), static_cast<int>(info.size())) <= 0 ||
      EVP_PKEY_derive(c.get(), out.data(), &len) <= 0 || len != out.size())
    fatal("HKDF");
  return out;
}

KeyPair make_key_pair() {
  KeyPair kp;
  // Any 32 random bytes will do as a secret; X25519 adjusts the bits it needs when the key is
  // used.
  random_bytes(kp.secret.data(), kp.secret.size());
  Pkey k(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, kp.secret.data(), kp.secret.size()));
  size_t len = kp.pub.size();
  if (!k || EVP_PKEY_get_raw_public_key(k.get(), kp.pub.data(), &len) != 1 || len != 32) fatal("X25519 key");
  return kp;
}

std::optional<Bytes32> x25519(const Bytes32& secret, const Bytes32& peer_pub) {
  Pkey mine(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_pub.data(), peer_pub.size()));
  if (!mine || !peer) return std::nullopt;
  Ctx c(EVP_PKEY_CTX_new(mine.get(), nullptr));
  Bytes32 out;
  size_t len = out.size();
  // A low-order peer key makes the derive step fail, which the caller sees as an empty result and
  // not as an abort.
  if (!c || EVP_PKEY_derive_init(c.get()) <= 0 || EVP_PKEY_derive_set_peer(c.get(), peer.get()) <= 0 ||
      EVP_PKEY_derive(c.get(), out.data(), &len) <= 0 || len != 32)
    return std::nullopt;
  return out;
}

bool x25519_accepts(const Bytes32& peer_pub) {
  // A throwaway secret is enough: clamping makes each X25519 secret a multiple of 8, so a
  // low-order point fails with all of them alike.
  KeyPair probe = make_key_pair();
  auto s = x25519(probe.secret, peer_pub);
  wipe(probe.secret.data(), probe.secret.size());
  if (s) wipe(s->data(), s->size());
  return s.has_value();
}

// Takes the same time wherever the first difference lies, which a plain comparison wouldn't
// promise.
bool equal_ct(const Bytes32& a, const Bytes32& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

// OPENSSL_cleanse isn't optimised away, as a memset on memory that is never read again can be.
void wipe(void* p, size_t n) { OPENSSL_cleanse(p, n); }

std::string hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  // With a signed char, a byte of 128 or more would be negative and index before the table.
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The two sizes don't mix: a 32-digit nonce given to unhex() yields nothing.
std::optional<Bytes32> unhex(std::string_view text) { return unhex_n<32>(text); }
std::optional<Bytes16> unhex16(std::string_view text) { return unhex_n<16>(text); }

}  // namespace lan_pair
