// What the relationship files share among themselves: applying definitions
// and the refreshes that re-apply them.
#pragma once
#include <cstdint>
#include <string>

#include "relations/relationships.hpp"

namespace db {

class DbInner;

// Each throws kelvra::UserError with its sentence or duck::Error.
int64_t apply_rollup(DbInner& db, const Rollup& r);
int64_t apply_derived(DbInner& db, const Derived& d);
int64_t apply_lookup(DbInner& db, const Lookup& k);

int64_t refresh_derived(DbInner& db, const std::string& table);
int64_t refresh_rollups_from(DbInner& db, const std::string& table);
int64_t refresh_lookups_on(DbInner& db, const std::string& table);
int64_t refresh_lookups_targeting(DbInner& db, const std::string& table);

// Position of a table in the list.
size_t pos_of(const DbInner& db, const Dataset* d);
// "“{}”" with curly quotes.
std::string q(const std::string& s);

}  // namespace db
