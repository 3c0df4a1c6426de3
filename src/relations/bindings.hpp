// The little of the relationships that fields and locks need: which app a
// table is bound to. The relationships subsystem owns these records.
#pragma once
#include <cstddef>
#include <map>
#include <string>

namespace db {

class DbInner;

struct Bound {
  std::string app;  // may be blank
};

struct Bindings {
  std::map<std::string, Bound> tables;  // by table display name
};

}  // namespace db
