// The user's display name and the name changes are recorded under.
#pragma once
#include <string>

#include "util/json.hpp"

namespace db {

struct Identity {
  std::string name;
  std::string resolved;
};
void to_json(kelvra::Json& j, const Identity& v);

// COMPUTERNAME, else HOSTNAME, else /etc/hostname; "This computer" when blank.
std::string computer_name();

}  // namespace db
