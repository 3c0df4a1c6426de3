// How far the inbox has been read: kept under "inbox" in app.json.
#pragma once
#include <cstdint>

#include "util/json.hpp"

namespace inbox {

struct Mark {
  uint32_t uid = 0;
  uint32_t validity = 0;
};

inline void to_json(kelvra::Json& j, const Mark& m) {
  j = kelvra::Json::object();
  j["uid"] = m.uid;
  j["validity"] = m.validity;
}

inline void read_value(const kelvra::Json& j, Mark& m) {
  kelvra::RecordReader r(j, "Mark");
  r.req("uid", m.uid);
  r.req("validity", m.validity);
}

}  // namespace inbox
