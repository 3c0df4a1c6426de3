// One changed cell inside an audit entry: every subsystem hands these to the audit writer.
#pragma once
#include <cstdint>
#include <string>

namespace db {

struct CellChange {
  int64_t rid = 0;
  std::string col;  // the column's name
  std::string before;
  std::string after;
};

}  // namespace db
