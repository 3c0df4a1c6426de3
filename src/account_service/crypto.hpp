// Password hashes, session tokens and random secrets, over libsodium.
#pragma once
#include <string>

namespace account_service {

// Once, before any other call here; false when libsodium cannot start.
bool crypto_init();

// An Argon2id string ("$argon2id$…") at the interactive limits.
std::string hash_password(const std::string& password);
// Constant-time inside libsodium; false for any malformed hash.
bool password_matches(const std::string& hash, const std::string& password);
// Spends about the time of a real check, for addresses that have no account,
// so a failed sign-in takes as long whether or not the address exists.
void spend_a_check(const std::string& password);

// 32 random bytes as 64 lower-case hex digits.
std::string random_hex32();
// The lower-case hex SHA-256 of a text: how a session token is stored.
std::string sha256_hex(const std::string& text);

}  // namespace account_service
