// No lock settings exist yet: every check passes.
#include "db/locks.hpp"

#include "db/db_inner.hpp"

namespace db {

void check_values(DbInner&, size_t, const std::vector<size_t>&) {}

void check_rows(DbInner&, size_t, const std::vector<int64_t>&) {}

bool table_locked(DbInner&, const std::string&) { return false; }

}  // namespace db
