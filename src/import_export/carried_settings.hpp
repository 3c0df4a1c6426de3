// The workspace's own settings records as project files and back-ups carry them, and their return beside restored tables.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "duck/duck.hpp"
#include "util/json.hpp"

namespace db {

class DbInner;

// The records (fields, locks, guarded, views, relationships, bindings,
// business profile, attachments, tab groups, closed set) that read as JSON,
// under their stored keys. Tab groups and the closed set name tables instead of ids
// ("closed" for "closed_ds"); ids not in `names_by_id` are left out. Never fails.
kelvra::Json carried_settings(duck::Connection& c, const std::map<std::string, std::string>& names_by_id);

// Brings carried records back for the tables just made from a file. `made`
// pairs each table's name in the file with the id of the table made from it.
// Only items of those tables come back, under their new names; they replace
// the workspace's own items for those names. A record the workspace holds
// but cannot read is left alone. Links and lookups are checked afterwards.
// Attachments come back only with their files, under "attached" (id → bytes).
void bring_back_settings(
    DbInner& db, const kelvra::Json& carried, const std::vector<std::pair<std::string, std::string>>& made);

}  // namespace db
