#pragma once
// The audit line of a view change. Stands in for the table-editing audit
// writer until it lands; forward to it then.
#include <string>

namespace db {

class DbInner;

// One audit row without row, column or cell changes; a failure is dropped.
void audit_view_change(DbInner& db, const std::string& tname, const std::string& action, const std::string& detail);

}  // namespace db
