// A received table's definition, taken only as a plain column list and written again here.
#pragma once
#include <optional>
#include <string>

namespace db {

// The CREATE TABLE statement for schema.name made from `sql` when `sql` is one
// plain column list: names, type names, and NOT NULL, NULL, PRIMARY KEY, UNIQUE,
// COLLATE and constant DEFAULTs, with PRIMARY KEY and UNIQUE over columns. Nothing
// for anything else (AS, SELECT, expressions, CHECK, generated or referencing
// columns), so no query of the sender's runs here.
std::optional<std::string> plain_table_definition(
    const std::string& sql, const std::string& schema, const std::string& name);

}  // namespace db
