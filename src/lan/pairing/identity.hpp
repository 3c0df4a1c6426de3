// This computer's LAN identity, the paired and forgotten devices, and the keys kept in the key ring.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lan/pairing/crypto.hpp"
#include "util/json.hpp"

namespace lan {
// 16 lower-case hex characters naming the account.
std::string fingerprint(const std::string& email);
}  // namespace lan

namespace lan_pair {

using kelvra::Json;
namespace fs = std::filesystem;

inline constexpr const char* kKeyService = "kelvra-lan";

struct Paired {
  std::string id;
  std::string name;
  int64_t paired_at = 0;
  std::string how;  // "you", "auto", or "" in older files
};
void to_json(kelvra::Json& j, const Paired& p);
void read_value(const kelvra::Json& j, Paired& p);

// Files of the account folder; missing or damaged ones read as empty.
std::string self_id(const fs::path& folder);
Json settings(const fs::path& folder);
bool auto_on(const fs::path& folder);
std::optional<std::string> set_auto(const fs::path& folder, bool on);
std::vector<std::string> forgotten(const fs::path& folder);
void set_forgotten(const fs::path& folder, const std::string& id, bool forgotten);
std::vector<Paired> paired_in(const fs::path& folder);
// Writes the list pretty-printed; the system's error text on failure.
std::optional<std::string> write_paired(const fs::path& folder, const std::vector<Paired>& list);
// Reads, changes and writes the list under its lock.
std::optional<std::string> change_paired(
    const fs::path& folder, const std::function<void(std::vector<Paired>&)>& change);

// Of the folder recorded in `Me`.
std::vector<Paired> paired();
std::optional<std::string> forget(const std::string& id);
std::string peer_name(const std::string& id);
// Only for a device listed as paired in this account: key-ring entries are
// named by device id alone and shared by every account of this computer.
std::optional<Bytes32> key_for(const std::string& id);
// Stores the pairing key; the key ring's failure text when it refuses.
std::optional<std::string> store_key(const std::string& id, const Bytes32& key);

std::string secret_entry(const std::string& fingerprint);
std::optional<Bytes32> account_secret(const std::string& fingerprint);
void keep_account_secret(const std::string& email, const std::string& secret);
void drop_account_secret(const std::string& email);

// Writes a whole file through a temporary sibling and a rename; the system's error text on failure.
std::optional<std::string> write_whole(const fs::path& file, const std::string& text);

}  // namespace lan_pair
