// Filling a new table from many rows of texts on the engine's own threads, in row order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "duck/duck.hpp"

namespace duck {

// Appends the rows to `table`, whose columns are a BIGINT, a DOUBLE and then
// `width` VARCHARs: row i gets first + i in both numbers, and an empty or
// missing cell is NULL. The rows reach storage in their order. Answers false,
// having written nothing, when the rows are too few to gain from threads (under
// two batches) or some cell is not valid UTF-8: the caller's appender then
// does the work, and meets the engine's own error.
bool insert_numbered_rows(Connection& con, const std::string& table, const std::vector<std::vector<std::string>>& rows,
    size_t width, int64_t first);

// The same through the appender, row by row: for few rows, and the road the
// other must agree with.
void append_numbered_rows(Connection& con, const std::string& table, const std::vector<std::vector<std::string>>& rows,
    size_t width, int64_t first);

// Rows per batch handed to the engine; tests make it small.
void set_text_rows_batch(size_t rows);
size_t text_rows_batch();

}  // namespace duck
