// What deleting a table asks of tab groups.
#pragma once
#include <string>

namespace db {

class DbInner;

// Removes the table id from every group (empty groups stay) and saves the
// groups. Never fails.
void tab_groups_forget(DbInner& db, const std::string& dsid);

}  // namespace db
