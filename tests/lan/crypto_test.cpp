// Known answers for the pairing primitives and for every value that mixes in one of our labels.
#include <gtest/gtest.h>

#include "lan/pairing/auto.hpp"
#include "lan/pairing/crypto.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/labels.hpp"
#include "lan/pairing/protocol.hpp"

using namespace lan_pair;

namespace {

// For literals of 64 hex digits only: the result of unhex is dereferenced without a check.
Bytes32 b32(const char* hex_text) { return *unhex(hex_text); }
// Giving each argument its own repeated byte means that swapping two of them changes the answer.
Bytes32 fill32(uint8_t v) {
  Bytes32 b;
  b.fill(v);
  return b;
}
Bytes16 fill16(uint8_t v) {
  Bytes16 b;
  b.fill(v);
  return b;
}

}  // namespace

TEST(LanCrypto, PrimitivesMatchPublishedVectors) {
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // HMAC-SHA256, RFC 4231 case 2.
  EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
      "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // HKDF-SHA256, RFC 5869 case 1 (first 32 bytes of its 42).
  std::string ikm(22, '\x0b');
  // Written as a list because the salt starts with a zero byte, where a string literal would end.
  std::string salt = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::string info = {'\xf0', '\xf1', '\xf2', '\xf3', '\xf4', '\xf5', '\xf6', '\xf7', '\xf8', '\xf9'};
  EXPECT_EQ(hex(hkdf_sha256(salt, ikm, info)), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
  // X25519, RFC 7748 section 6.1.
  auto shared = x25519(b32("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"),
      b32("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  ASSERT_TRUE(shared);
  EXPECT_EQ(hex(*shared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

// The points 0 and 1 have low order: with them X25519 gives all zeros whatever the private key, so
// the secret would not depend on it.
TEST(LanCrypto, LowOrderKeysAreRefused) {
  Bytes32 one{};
  one[0] = 1;
  EXPECT_FALSE(x25519_accepts(Bytes32{}));
  EXPECT_FALSE(x25519_accepts(one));
  EXPECT_TRUE(x25519_accepts(make_key_pair().pub));
}

TEST(LanCrypto, LabelledValuesHaveFixedAnswers) {
  // Computed apart from this code; a changed label breaks pairing with every older build.
  EXPECT_EQ(lan::fingerprint("a@b.c"), "14a0e90781160647");
  // Spaces, the newline and capitals make no difference, so two devices agree however the address
  // was typed.
  EXPECT_EQ(lan::fingerprint("  A@B.C \n"), "14a0e90781160647");
  EXPECT_EQ(lan::fingerprint("ÜBER@b.c"), "18808565832510fc");
  EXPECT_EQ(hex(commitment(fill32(2), fill32(1), fill16(3))),
      "6defa626eafb73f5f61c8311f7ca492b3b94365314b7a9e6a216c628956f8b17");
  EXPECT_EQ(hex(proof(fill32(7), labels::kAsker)), "f2f94afeff8677b063d398660fc1b994bfb83873f320c5ecbe6251464da6b590");
  EXPECT_EQ(hex(auto_mac(fill32(9), labels::kAsked, fill32(1), fill32(2))),
      "162aa28b839a3ae637831ab318ca993fbd3e107a1ab879c1f149a1e9c2b0b70b");
  // The first two arguments are the private and public key of the X25519 example above; the last
  // two are both sides' public keys. The answer differs from the plain X25519 result there because
  // more is mixed in.
  auto key = shared_key(b32("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"),
      b32("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"),
      b32("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"),
      b32("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  ASSERT_TRUE(key);
  EXPECT_EQ(hex(*key), "b40dfd884f3c9bdb69660b3baaad45ee02e6500e5af88c60efc8bd86efdf603e");
}

TEST(LanCrypto, CodesAreFourDigitsWithLeadingZeros) {
  Bytes16 asked{};
  // 15061 goes into the last two bytes, high byte first: 58, then 213. With these inputs the code
  // comes out as 42, so the two leading zeros have to be kept.
  asked[14] = 15061 >> 8;
  asked[15] = 15061 & 0xFF;
  EXPECT_EQ(digits(fill32(1), fill32(2), fill16(3), asked), "0042");
}

TEST(LanCrypto, HexReadingRule) {
  // Each text is around, the digits, tail, then around again. The "g" and the two-byte letter both
  // bring the length to exactly 64 bytes, so they fail on the digits and not on the length.
  struct Case {
    int count;
    char digit;
    const char* around;  // put on both sides
    const char* tail;
    bool ok;
  } cases[] = {
      {64, 'a', "", "", true},
      {64, 'F', "  ", "", true},
      {63, 'a', "", "", false},
      {65, 'a', "", "", false},
      {62, 'a', "", "", false},
      {63, 'a', "", "g", false},
      {62, 'a', "", "\xc3\xa9", false},
      {0, 'a', "", "", false},
  };
  for (const auto& c : cases) {
    std::string text = c.around;
    text.append(static_cast<size_t>(c.count), c.digit).append(c.tail).append(c.around);
    EXPECT_EQ(unhex(text).has_value(), c.ok) << text;
  }
  EXPECT_TRUE(unhex16(std::string(32, '0')));
  // The 16-byte reader wants exactly 32 digits and doesn't take the first half of a longer text.
  EXPECT_FALSE(unhex16(std::string(64, '0')));
  EXPECT_EQ((*unhex(" " + std::string(64, 'F')))[31], 0xFF);
}
