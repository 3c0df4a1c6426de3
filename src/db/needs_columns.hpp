// Whether a table of the workspace has the columns a role names, by the table list alone.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace db {

class DbInner;

// Nothing when the first open table of that display name has every listed
// column (empty names skipped); else "“{}” isn't open in this workspace." or
// "“{}” has no column called “{}”." for the first missing one. Runs no query.
std::optional<std::string> needs_columns(
    const DbInner& db, const std::string& table, const std::vector<std::string>& columns);
// The same, thrown as kelvra::UserError.
void require_columns(const DbInner& db, const std::string& table, const std::vector<std::string>& columns);

}  // namespace db
