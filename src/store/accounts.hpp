// Account folders under the data directory's "accounts", found by their marker.
#pragma once
#include <filesystem>
#include <string>

namespace db {

inline constexpr const char* kAccountMarker = ".kelvra-account";

// The e-mail trimmed and in lower case; empty means signed out.
std::string account_key(const std::string& email);
// A free, readable folder name for the key inside accounts.
std::string account_folder_name(const std::filesystem::path& accounts, const std::string& key);
// The key's UTF-8 bytes as lower-case hexadecimal (how older versions named folders).
std::string legacy_account_folder_name(const std::string& key);
void write_account_marker(const std::filesystem::path& folder, const std::string& key);

}  // namespace db
