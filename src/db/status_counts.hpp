// The rows of a comparison table per status.
#pragma once

#include <string>
#include <vector>

#include "db/model.hpp"
#include "duck/duck.hpp"

namespace db {

// Rows per status, in the engine's order.
std::vector<StatusCount> status_counts(duck::Connection& c, const std::string& tbl);

// The counts after one row moves from one status to another, as a recount
// would give them (a status left with no rows is dropped); `counts` must be
// exact before.
void move_status(std::vector<StatusCount>& counts, const std::string& from, const std::string& to);

}  // namespace db
