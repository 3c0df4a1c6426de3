// The one sealed message format of workspace transfer: envelope, ChaCha20-Poly1305 under the pairing key, answers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lan/pairing/crypto.hpp"
#include "util/json.hpp"

namespace lan_send {

using kelvra::Json;
using Nonce = std::array<uint8_t, 12>;

inline constexpr size_t kPieceBytes = 4u << 20;

// Sealed bytes are the ciphertext and the 16-byte tag.
std::string seal(const lan_pair::Bytes32& key, const Nonce& nonce, std::string_view aad, std::string_view plain);
// Nothing when the tag does not verify.
std::optional<std::string> open(
    const lan_pair::Bytes32& key, const Nonce& nonce, std::string_view sealed, std::string_view aad);
std::string request_aad(const std::string& sender, const std::string& receiver);
std::string answer_aad(const Nonce& request_nonce);
// "J" and the compact JSON text.
std::string json(const Json& value);
int64_t now();

// A JSON answer (the whole object) or the bytes of a piece.
using Reply = std::variant<Json, std::string>;

// One sealed exchange with a paired device on the network. Throws kelvra::UserError with the sentence.
Reply call(const std::string& peer, Json request);
Json call_json(const std::string& peer, Json request);

}  // namespace lan_send
