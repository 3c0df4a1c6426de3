// What the relationship files share among themselves: applying definitions
// and the refreshes that re-apply them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "relations/relationships.hpp"

namespace db {

class DbInner;

// Each throws kelvra::UserError with its sentence or duck::Error.
int64_t apply_rollup(DbInner& db, const Rollup& r);
// The rollups out of one table, in order, those into one table worked out
// together; one that fails is passed over. Returns the cells written.
int64_t apply_rollups_of(DbInner& db, const std::string& source, const std::vector<Rollup>& rollups);
int64_t apply_derived(DbInner& db, const Derived& d);
int64_t apply_lookup(DbInner& db, const Lookup& k);

int64_t refresh_derived(DbInner& db, const std::string& table);
int64_t refresh_rollups_from(DbInner& db, const std::string& table);
// The table's own rollups worked out again with no undo step: what they
// give follows from the other tables, whatever was written into them.
int64_t refresh_rollups_into(DbInner& db, const std::string& table);
int64_t refresh_lookups_on(DbInner& db, const std::string& table);
// The lookups that pull values out of the table, refilled. After an edit
// (`present_only`) a lookup whose column is gone is passed over rather than
// made again, since an edit never adds columns to another table.
int64_t refresh_lookups_targeting(DbInner& db, const std::string& table, bool present_only = false);

// Position of a table in the list.
size_t pos_of(const DbInner& db, const Dataset* d);
// "“{}”" with curly quotes.
std::string q(const std::string& s);

}  // namespace db
