// The texts of spreadsheet cells and JSON values as tables and apps receive them.
#pragma once
#include <string>

#include "platform/workbook/cell.hpp"
#include "util/json.hpp"

namespace db {

// A cell as table text: booleans "true"/"false", errors empty, numbers shortest positional.
std::string cell_to_string(const workbook::Cell& c);
// The same for the apps' rows, with booleans "TRUE"/"FALSE".
std::string spreadsheet_cell(const workbook::Cell& c);
// A double as cell_to_string writes it.
std::string number_text(double d);
// A JSON value as one cell's text; arrays and objects as compact JSON.
std::string json_scalar(const kelvra::Json& v);

}  // namespace db
