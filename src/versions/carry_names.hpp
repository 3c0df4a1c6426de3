// Tab groups carried over to a rebuilt table list's new ids, matched by table name.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace db {

class DbInner;

// A tab-groups value as the workspace stores it: {"groups": [{id, name, ...}]}
// with "tables" and "seeded" lists of texts.
bool tab_groups_shape(const kelvra::Json& j);

// Each text of the groups' "tables" and "seeded" lists mapped (dropped when
// the map gives nothing).
kelvra::Json map_groups(kelvra::Json groups, const std::function<std::optional<std::string>(const std::string&)>& map);

// After the list was rebuilt under new ids (`old_names`: old id → name), the
// stored tab groups name the new tables of the same names; ids no table of
// that name took are dropped. The closed set is left alone: new ids are open.
// Throws when the write fails, inside the caller's transaction.
void carry_groups_by_name(DbInner& db, const std::map<std::string, std::string>& old_names);

}  // namespace db
