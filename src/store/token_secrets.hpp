// Where the secrets of saved access tokens live: one key-ring entry per token and account folder.
#pragma once
#include <filesystem>
#include <string>

namespace kelvra {

class SecretStore;
struct AppStore;

// The key-ring user of a token: "token:{account folder}#{id}", so two accounts
// on one machine never share an entry.
std::string token_user(const std::filesystem::path& folder, const std::string& id);

// Throws SecretError when the key ring refuses.
void keep_token_secret(
    SecretStore& secrets, const std::filesystem::path& folder, const std::string& id, const std::string& secret);
// A missing entry is no failure; nothing is reported.
void drop_token_secret(SecretStore& secrets, const std::filesystem::path& folder, const std::string& id);

// After app.json was read: every secret found in the file goes into the key
// ring (kept in the file only while the key ring refuses it); every other
// token's secret is read from the key ring, an entry under the older bare id
// moved to its own name. True when the file must be saved.
bool load_token_secrets(AppStore& store, const std::filesystem::path& folder, SecretStore& secrets);

}  // namespace kelvra
