// Where a password may go without encryption: the user's own network only.
#pragma once
#include <optional>
#include <string>

namespace mail {

// Loopback, private and link-local literals, "localhost", and .local/.lan/.home/.internal names.
bool own_network_host(const std::string& host);
// A numeric peer address on loopback, a private range or link-local.
bool own_network_address(const std::string& ip);
// The refusal for a plain-text log-in to `host`, or nothing when it is on the user's network.
std::optional<std::string> plain_login_refusal(const std::string& host);

}  // namespace mail
