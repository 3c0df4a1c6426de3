// Importing a file by its kind (workbook, JSON, XML, else CSV), and whole workbooks sheet by sheet.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_inner.hpp"

namespace db {

DatasetInfo import_file(DbInner& db, const std::filesystem::path& path);
std::vector<DatasetInfo> import_workbook(DbInner& db, const std::filesystem::path& path);
// The one sheet's used area as texts, booleans "TRUE"/"FALSE"; refuses several sheets.
std::vector<std::vector<std::string>> read_spreadsheet(const std::string& path);

// A JSON document's records as a header and rows.
void json_table(const std::string& text, std::vector<std::string>& header, std::vector<std::vector<std::string>>& rows);

}  // namespace db
