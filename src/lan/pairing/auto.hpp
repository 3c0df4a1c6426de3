// Automatic pairing between two computers of one account, proved with the account's LAN secret.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lan/pairing/crypto.hpp"

namespace lan_pair {

inline constexpr int64_t kAutoRetrySeconds = 60;

Bytes32 auto_mac(const Bytes32& secret, std::string_view role_word, const Bytes32& asker_pk, const Bytes32& asked_pk);
bool auto_mac_ok(const Bytes32& secret, std::string_view role_word, const Bytes32& asker_pk, const Bytes32& asked_pk,
    const Bytes32& received);
// None when this computer may pair automatically with that device.
std::optional<std::string> auto_refusal(const std::string& device_id);
// Called for every device of this account that discovery hears.
void consider(const std::string& device_id, bool announces_auto, const std::string& host, uint16_t port);
std::optional<std::string> auto_pair(const std::string& host, uint16_t port);
bool auto_ready();
std::vector<std::string> auto_busy();

}  // namespace lan_pair
