// The pairing's primitives over OpenSSL: SHA-256, HMAC, HKDF, X25519, random bytes and the hex form of byte strings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lan_pair {

using Bytes32 = std::array<uint8_t, 32>;
using Bytes16 = std::array<uint8_t, 16>;

inline std::string_view view(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }
template <size_t N>
std::string_view view(const std::array<uint8_t, N>& a) {
  return view(a.data(), N);
}

// From the operating system's secure source; aborts the process rather than hand out weak bytes.
void random_bytes(uint8_t* out, size_t n);
template <size_t N>
std::array<uint8_t, N> random_array() {
  std::array<uint8_t, N> a;
  random_bytes(a.data(), N);
  return a;
}

Bytes32 sha256(std::string_view data);
Bytes32 hmac_sha256(std::string_view key, std::string_view message);
// One expand block: 32 bytes.
Bytes32 hkdf_sha256(std::string_view salt, std::string_view ikm, std::string_view info);

struct KeyPair {
  Bytes32 secret{};
  Bytes32 pub{};
};
KeyPair make_key_pair();
// The shared secret, or none when the peer's key is one X25519 refuses (a low-order point).
std::optional<Bytes32> x25519(const Bytes32& secret, const Bytes32& peer_pub);
bool x25519_accepts(const Bytes32& peer_pub);

bool equal_ct(const Bytes32& a, const Bytes32& b);
void wipe(void* p, size_t n);

std::string hex(std::string_view bytes);
template <size_t N>
std::string hex(const std::array<uint8_t, N>& a) {
  return hex(view(a));
}
// Surrounding white space trimmed, then exactly 64 (or 32) hex digits of either case.
std::optional<Bytes32> unhex(std::string_view text);
std::optional<Bytes16> unhex16(std::string_view text);

}  // namespace lan_pair
