// Writing a view change to the audit log without table, row or column.
#include "queries/view_audit.hpp"

#include "db/db_inner.hpp"
#include "editing/edit_records.hpp"

namespace db {

void audit_view_change(DbInner& db, const std::string& tname, const std::string& action, const std::string& detail) {
  db.audit_full("", tname, action, detail, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace db
