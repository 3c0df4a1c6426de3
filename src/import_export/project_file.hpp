// The single-file project (.kvr): a workspace's data tables as one JSON text, saved and opened beside other tables.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "db/model.hpp"

namespace db {

class DbInner;

// Writes every data table (closed ones too) through a sibling renamed over
// `path`, so a failed save keeps the old file. Throws
// "Nothing to save yet — open or create a table first" when there is none.
void save_project(DbInner& db, const std::filesystem::path& path);
// Adds the file's tables as new tables; their descriptions in file order.
// Throws "That .kvr file could not be read." / "Not a Kelvra project file.".
std::vector<DatasetInfo> open_project(DbInner& db, const std::filesystem::path& path);

// The whole of a user's file as UTF-8 text, with no size cap (regular files only).
std::string read_whole_utf8(const std::filesystem::path& path);

}  // namespace db
