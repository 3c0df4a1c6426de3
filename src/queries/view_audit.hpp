// The audit line of a view change: no table id, row, column or cell changes.
#pragma once
#include <string>

namespace db {

class DbInner;

// One audit row without row, column or cell changes; a failure is dropped.
void audit_view_change(DbInner& db, const std::string& tname, const std::string& action, const std::string& detail);

}  // namespace db
