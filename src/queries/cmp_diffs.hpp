// The condition that keeps a comparison table's difference rows.
#pragma once
#include <string>

#include "db/model.hpp"

namespace db {

// "__status NOT IN (…)" over the clean statuses of the table's comparison
// record; "TRUE" when it lists none; 'match' alone without a record.
std::string cmp_diffs_cond(const Dataset& ds);

}  // namespace db
