// Reading minisign key and signature text, and checking signatures with OpenSSL's Ed25519 and BLAKE2b-512.
#include "updater/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace updater {

namespace {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// Accepts both LF and CRLF endings. Empty lines at the end are dropped but those in between are
// kept, because the parsers pick lines by position: "a\r\n\r\nb\n\n" gives "a", "" and "b".
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view l = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    out.emplace_back(l);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The caller must pass 64 readable bytes at sig; the length is fixed here and not checked.
bool ed25519_verify(const std::array<uint8_t, 32>& pk, const uint8_t* sig, const uint8_t* msg, size_t len) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), pk.size());
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // No digest is named because Ed25519 takes the whole message in one call. A failure in any step
  // ends as false, and both frees below still run, which is fine for a null ctx.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, sig, 64, msg, len) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// 18 is the length of the prefix, so shorter text simply compares unequal.
bool is_minisign_text(std::string_view t) { return t.substr(0, 18) == "untrusted comment:"; }

// Text that is itself Base64 of a minisign file (as the configuration carries it).
std::string unwrap(std::string_view text) {
  std::string t = trim(text);
  // A single line may be a wrapped file or a bare key line. The decoded form replaces it only if
  // it starts like a minisign file; otherwise the line is returned trimmed for the caller to
  // judge.
  if (!is_minisign_text(t) && t.find('\n') == std::string::npos) {
    try {
      std::string d = base64_decode(t);
      if (is_minisign_text(d)) t.swap(d);
    } catch (const std::invalid_argument&) {
    }
  }
  return t;
}

}  // namespace

std::string base64_decode(std::string_view text) {
  std::string t = trim(text);
  // Text without its padding is refused, as are line breaks inside it; only white space at the
  // ends is trimmed.
  if (t.size() % 4 != 0) throw std::invalid_argument("not Base64");
  std::string out;
  out.reserve(t.size() / 4 * 3);
  int val = 0, bits = 0;
  size_t pad = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' && i + 2 >= t.size()) {
      ++pad;
      continue;
    } else throw std::invalid_argument("not Base64");
    // Once a "=" has been seen, no data character may follow, so "AA=A" is refused.
    if (pad) throw std::invalid_argument("not Base64");
    val = (val << 6) | v;
    bits += 6;
    // Each character adds 6 bits and a byte is taken once 8 are there. For "TW", T is 19 and W is
    // 22: val is 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 is 77, the byte "M", with 4 bits
    // left over.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((val >> bits) & 0xFF);
    }
  }
  return out;
}

PublicKey parse_public_key(std::string_view text) {
  std::string t = unwrap(text);
  std::string line = t;
  if (is_minisign_text(t)) {
    auto ls = lines(t);
    if (ls.size() < 2) throw std::invalid_argument("the public key has no key line");
    line = ls[1];
  }
  std::string raw = base64_decode(line);
  // The 42 bytes are a 2-byte algorithm mark, the 8-byte key id and the 32-byte key, which
  // explains the offsets 2 and 10 below.
  if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd')
    throw std::invalid_argument("not an Ed25519 minisign public key");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw.data() + 2, 8);
  std::memcpy(k.key.data(), raw.data() + 10, 32);
  return k;
}

Signature parse_signature(std::string_view text) {
  auto ls = lines(unwrap(text));
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature, in that order.
  if (ls.size() < 4 || !is_minisign_text(ls[0])) throw std::invalid_argument("not a minisign signature");
  std::string raw = base64_decode(ls[1]);
  // 2 bytes of algorithm mark, 8 of key id and 64 of signature.
  if (raw.size() != 74) throw std::invalid_argument("not a minisign signature");
  if (raw[0] != 'E' || raw[1] != 'D') throw std::invalid_argument("not a prehashed (ED) signature");
  static const std::string kTrusted = "trusted comment: ";
  if (ls[2].rfind(kTrusted, 0) != 0) throw std::invalid_argument("the signature has no trusted comment");
  std::string global = base64_decode(ls[3]);
  if (global.size() != 64) throw std::invalid_argument("the signature's global signature is malformed");
  Signature s;
  std::memcpy(s.key_id.data(), raw.data() + 2, 8);
  std::memcpy(s.sig.data(), raw.data() + 10, 64);
  // Kept exactly as it stands after the prefix: comment_verifies feeds these bytes into the signed
  // message, so tidying them would make the check fail.
  s.trusted_comment = ls[2].substr(kTrusted.size());
  std::memcpy(s.global_sig.data(), global.data(), 64);
  return s;
}

// Rebuilds the signed message as the 64 signature bytes followed by the comment, which ties the
// comment to that signature. It says nothing about the file; digest_verifies covers that.
bool comment_verifies(const PublicKey& k, const Signature& s) {
  if (k.key_id != s.key_id) return false;
  std::string msg(reinterpret_cast<const char*>(s.sig.data()), s.sig.size());
  msg += s.trusted_comment;
  return ed25519_verify(k.key, s.global_sig.data(), reinterpret_cast<const uint8_t*>(msg.data()), msg.size());
}

// The 64-byte digest itself is the signed message, so the caller hashes the file first, for
// instance with Blake2b512.
bool digest_verifies(const PublicKey& k, const Signature& s, const std::array<uint8_t, 64>& digest) {
  return k.key_id == s.key_id && ed25519_verify(k.key, s.sig.data(), digest.data(), digest.size());
}

// Defined here so that the header needs no OpenSSL types.
struct Blake2b512::Ctx {
  EVP_MD_CTX* md = nullptr;
};

Blake2b512::Blake2b512() : c_(std::make_unique<Ctx>()) {
  c_->md = EVP_MD_CTX_new();
  if (!c_->md || EVP_DigestInit_ex(c_->md, EVP_blake2b512(), nullptr) != 1)
    throw std::runtime_error("BLAKE2b-512 unavailable");
}

// Must stay in this file, where Ctx is complete; unique_ptr cannot delete it from the header's
// forward declaration.
Blake2b512::~Blake2b512() { EVP_MD_CTX_free(c_->md); }

void Blake2b512::update(std::string_view data) { EVP_DigestUpdate(c_->md, data.data(), data.size()); }

// Ends the hash: call it once, after the last update. The object has no way to start again, so
// another file needs a new one.
std::array<uint8_t, 64> Blake2b512::finish() {
  std::array<uint8_t, 64> out{};
  unsigned len = 0;
  EVP_DigestFinal_ex(c_->md, out.data(), &len);
  return out;
}

}  // namespace updater
