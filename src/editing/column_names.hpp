// Rules for the names user columns may take.
#pragma once
#include <optional>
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
// The sentence refusing a new name for a column beside `others`, or nothing:
// a blank name, or one that equals another column's name ignoring ASCII
// letter case (the database compares names that way).
std::optional<std::string> column_name_refusal(std::string_view name, const std::vector<std::string>& others);

}  // namespace db
