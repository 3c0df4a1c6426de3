// The asking side of a pairing: the hello and nonce exchange, starting a pairing by code and following it.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "lan/pairing/protocol.hpp"

namespace lan_pair {

inline constexpr long kRequestTimeoutMs = 6000;

// The answer object, or the failure text.
std::variant<Json, std::string> post(const std::string& base, const std::string& path, const Json& body);
std::variant<Pending, std::string> exchange(const std::string& host, uint16_t port, bool is_auto);
// Both throw kelvra::UserError with the failure text.
PairView begin(const std::string& host, uint16_t port);
PairView poll(const std::string& id);

}  // namespace lan_pair
