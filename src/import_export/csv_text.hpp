// A whole table in the program's own CSV dialect, read on a connection the caller names.
#pragma once
#include <string>

#include "db/model.hpp"
#include "duck/duck.hpp"

namespace db {

// DbInner::table_to_csv on another connection to the same engine, such as one
// holding a read transaction of its own.
std::string table_to_csv(duck::Connection& conn, const Dataset& d);

}  // namespace db
