// The column check that ledger and bank commands run before they build SQL over a role.
#include "db/needs_columns.hpp"

#include "db/db_inner.hpp"
#include "util/error.hpp"

namespace db {

// Returns the sentence for the first missing column in the order of `columns`, or nullopt when
// none is missing; names must match byte for byte, case included.
std::optional<std::string> needs_columns(
    const DbInner& db, const std::string& table, const std::vector<std::string>& columns) {
  for (const auto& d : db.datasets) {
    if (d.info.name != table) continue;
    for (const auto& want : columns) {
      // An empty name is skipped, so {"", "Date"} only checks "Date".
      if (want.empty()) continue;
      bool found = false;
      for (const auto& c : d.info.columns)
        if (c.name == want) {
          found = true;
          break;
        }
      if (!found) return "\u201c" + table + "\u201d has no column called \u201c" + want + "\u201d.";
    }
    // The first table of that name decides; a later namesake isn't looked at.
    return std::nullopt;
  }
  return "\u201c" + table + "\u201d isn't open in this workspace.";
}

void require_columns(const DbInner& db, const std::string& table, const std::vector<std::string>& columns) {
  if (auto e = needs_columns(db, table, columns)) throw kelvra::UserError(*e);
}

}  // namespace db
