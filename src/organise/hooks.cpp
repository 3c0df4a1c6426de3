// No tab groups can be made yet, so a deleted table is in none.
#include "organise/hooks.hpp"

#include "db/db_inner.hpp"

namespace db {

void tab_groups_forget(DbInner&, const std::string&) {}

}  // namespace db
