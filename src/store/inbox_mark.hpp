// How far the inbox has been read: kept under "inbox" in app.json.
#pragma once
#include <cstdint>

#include "util/json.hpp"

namespace inbox {

struct Mark {
  uint32_t uid = 0;
  uint32_t validity = 0;
};

// Both keys required.
void to_json(kelvra::Json& j, const Mark& m);
void read_value(const kelvra::Json& j, Mark& m);

}  // namespace inbox
