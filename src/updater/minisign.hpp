// Minisign public keys and signatures read from their text, and their check with OpenSSL (Ed25519, BLAKE2b-512).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> sig{};         // over BLAKE2b-512 of the file ("ED")
  std::string trusted_comment;           // the text after "trusted comment: "
  std::array<uint8_t, 64> global_sig{};  // over sig followed by the trusted comment
};

// Accepts the key line of a public-key file, the file's text, or the Base64 of
// that text (the form the built-in configuration carries). Throws std::invalid_argument.
PublicKey parse_public_key(std::string_view text);
// Accepts the text of a ".minisig" file or its Base64. Only prehashed ("ED")
// signatures are read: a legacy "Ed" one signs the whole file unhashed and is refused.
// Throws std::invalid_argument.
Signature parse_signature(std::string_view text);

// The signature names this key and its trusted comment is signed by it.
bool comment_verifies(const PublicKey& k, const Signature& s);
// The file's BLAKE2b-512 digest is signed by the key.
bool digest_verifies(const PublicKey& k, const Signature& s, const std::array<uint8_t, 64>& digest);

// BLAKE2b-512 over data that arrives in pieces.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;
  void update(std::string_view data);
  std::array<uint8_t, 64> finish();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> c_;
};

std::string base64_decode(std::string_view text);  // throws std::invalid_argument

}  // namespace updater
