// A table written to a user's CSV file by DuckDB's own writer, sensitive
// columns masked. Works on any connection to a workspace database, so the
// mirror folder can export tables of workspaces no window shows.
#pragma once
#include <filesystem>
#include <set>
#include <string>

#include "db/model.hpp"
#include "duck/duck.hpp"

namespace db {

// Names of the table's columns that a field definition marks "sensitive"
// (display name compared exactly). Missing or unreadable definitions: none.
std::set<std::string> sensitive_columns_from(duck::Connection& c, const std::string& table_name);

// Header and rows in display order. The file is replaced only when the whole
// export succeeded; a failure leaves any earlier file as it was. Throws
// duck::Error (the engine's message) or kelvra::UserError. stored_in_order:
// the rows are known to be stored in display order, so they need no sort.
void vx_export_csv(duck::Connection& c, const DatasetInfo& info, const std::string& tbl,
    const std::filesystem::path& path, bool stored_in_order = false);

}  // namespace db
