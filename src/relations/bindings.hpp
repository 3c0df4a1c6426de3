#pragma once
// The little of the relationships that fields and locks need: which app a
// table is bound to. The relationships subsystem owns these records.
#include <cstddef>
#include <map>
#include <string>

namespace db {

class DbInner;

// Refreshes the table's derived columns and the rollups that read from it.
void rollups_after_change(DbInner& db, size_t pos);

struct Bound {
  std::string app;  // may be blank
};

struct Bindings {
  std::map<std::string, Bound> tables;  // by table display name
};

}  // namespace db
