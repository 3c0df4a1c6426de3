// New tables from existing ones: merging two tables on a key, and stacking several under one another.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/db_inner.hpp"

namespace db {

DatasetInfo merge_tables(DbInner& db, const std::string& id_a, const std::string& id_b,
    const std::optional<std::string>& key, bool overwrite, bool add_b_only);
DatasetInfo append_tables(DbInner& db, const std::vector<std::string>& ids, const std::optional<std::string>& name);

}  // namespace db
