// Rules for the names user columns may take.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace db {

// __rid, __ord, __status and __diffs in any letter case: the table's own
// columns, which a user column must never shadow.
bool reserved_column(std::string_view name);
// base, or "{base}_{k}" with k from 2, the first that is neither in taken
// (byte for byte) nor reserved.
std::string free_column_name(const std::string& base, const std::vector<std::string>& taken);

}  // namespace db
