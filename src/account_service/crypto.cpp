// Argon2id password hashes, random tokens and SHA-256 through libsodium.
#include "account_service/crypto.hpp"

#include <sodium.h>

#include <stdexcept>

namespace account_service {

namespace {

// Hashes and checks passwords, makes random secrets and digests text through libsodium, giving
// secrets and digests as hex. crypto_init has to succeed first. The extra byte here takes the
// terminating zero that sodium_bin2hex writes, and is then removed.
std::string hex(const unsigned char* p, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

}  // namespace

// sodium_init returns 1 when already started, so a repeated call still gives true.
bool crypto_init() { return sodium_init() >= 0; }

std::string hash_password(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  // The result carries its own salt and limits, so password_matches needs only this string.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
          crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool password_matches(const std::string& hash, const std::string& password) {
  // The strict bound leaves room for the terminating zero that the cleared buffer supplies.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  char buf[crypto_pwhash_STRBYTES] = {};
  hash.copy(buf, hash.size());
  return crypto_pwhash_str_verify(buf, password.data(), password.size()) == 0;
}

void spend_a_check(const std::string& password) {
  // Made once and at the same limits as stored hashes, so checking it costs the same.
  static const std::string dummy = hash_password("no account has this password");
  (void)password_matches(dummy, password);
}

std::string random_hex32() {
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  std::string out = hex(b, sizeof b);
  // Unlike a plain memset on a dying buffer, this is not optimised away.
  sodium_memzero(b, sizeof b);
  return out;
}

std::string sha256_hex(const std::string& text) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(h, sizeof h);
}

}  // namespace account_service
