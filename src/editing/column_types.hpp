// Keeping a table's column types true after its cells change.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class DbInner;

// Detects the type of each named column position again (a sample of the
// column, so cheap on big tables); saves the table list when one changed.
// Never fails: a column that can't be read keeps its type.
void retype_columns(DbInner& db, size_t pos, std::vector<size_t> cols);
// The same after one cell of the column was set to value: a filled value that
// reads as the column's type (a number in a number column, a non-number in a
// text one) leaves the type as it was, so the sample is not read again.
void retype_after_cell(DbInner& db, size_t pos, size_t col, const std::optional<std::string>& value);
// Whether the engine's number test (try_cast to DOUBLE) surely refuses the
// text: it takes digits, signs, points, underscores, spaces and the words
// inf, infinity and nan, with anything inside "nan(…)", so an ASCII letter
// outside those words and no parenthesis settle it. False: ask the engine.
bool surely_not_number(std::string_view text);
// Every column of the table.
void retype_all(DbInner& db, size_t pos);

}  // namespace db
