// This device as the LAN code sees it while findable (`Me`), kept process-wide in `lan_pair::ME`.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "util/guarded.hpp"

namespace lan_pair {

struct Me {
  std::string id;           // 32 lower-case hex characters
  std::string name;         // display name
  std::string fingerprint;  // 16 hex characters
  std::filesystem::path folder;
};

// Empty until the first start of the listener; never emptied afterwards.
kelvra::Guarded<std::optional<Me>>& ME();

// A copy of `Me`; none when it was never set or its lock is poisoned.
std::optional<Me> me_copy();
std::optional<std::string> my_id();
int64_t now();

}  // namespace lan_pair
