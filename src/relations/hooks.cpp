// No relationships can be defined yet, so there is nothing to refresh or follow.
#include "relations/hooks.hpp"

#include "db/db_inner.hpp"

namespace db {

void rollups_after_change(DbInner&, size_t) {}

void relationships_table_renamed(DbInner&, const std::string&, const std::string&) {}

void relationships_table_deleted(DbInner&, const std::string&) {}

void relationships_column_deleted(DbInner&, const std::string&, const std::string&) {}

void relationships_column_renamed(DbInner&, const std::string&, const std::string&, const std::string&) {}

}  // namespace db
