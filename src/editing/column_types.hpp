// Keeping a table's column types true after its cells change.
#pragma once
#include <cstddef>
#include <vector>

namespace db {

class DbInner;

// Detects the type of each named column position again (a sample of the
// column, so cheap on big tables); saves the table list when one changed.
// Never fails: a column that can't be read keeps its type.
void retype_columns(DbInner& db, size_t pos, std::vector<size_t> cols);
// Every column of the table.
void retype_all(DbInner& db, size_t pos);

}  // namespace db
