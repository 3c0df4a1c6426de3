#pragma once
// The little of the relationships that fields and locks need: which app a
// table is bound to. The relationships subsystem owns these records.
#include <map>
#include <string>

namespace db {

struct Bound {
  std::string app;  // may be blank
};

struct Bindings {
  std::map<std::string, Bound> tables;  // by table display name
};

}  // namespace db
