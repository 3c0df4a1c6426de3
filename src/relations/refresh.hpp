// What taking rows from another copy asks of the worked-out columns.
#pragma once
#include <cstddef>

namespace db {

class DbInner;

// After rows came in from another copy (an accept or a take): the table's own
// rollups first, then as rollups_after_change. Never fails.
void worked_columns_after_accept(DbInner& db, size_t pos);

}  // namespace db
