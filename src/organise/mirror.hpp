// The mirror folder: a CSV copy of every table of the account's workspaces in a folder the user chose.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "db/model.hpp"
#include "duck/duck.hpp"

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

// The chosen folder as stored, or nothing when mirroring is off (or the
// account's store can't be used).
std::optional<std::string> mirror_dir(kelvra::AppState& state);

// A name made safe for a file system: letters, digits, " -._" kept, the rest
// "_", trimmed of white space and dots, "table" when empty, at most 255 bytes.
std::string safe_filename(const std::string& name);
// The file name of a table: its safe name with one ".csv" ending.
std::string mirror_csv_name(const std::string& table);
// "{mirror folder}/Kelvra Workspaces/{safe workspace name}".
std::filesystem::path ws_mirror_folder(const std::string& dir, const std::string& workspace);

// The table's file in a workspace folder; UserError "Unknown dataset".
std::filesystem::path mirror_path(DbInner& db, const std::string& id, const std::filesystem::path& folder);
// Writes the table's file and answers its path. Throws kelvra::UserError or duck::Error.
std::filesystem::path mirror_csv(DbInner& db, const std::string& id, const std::filesystem::path& folder);
// Writes one table's file on any connection to its workspace: sensitive
// columns left out, a link at the file's place replaced, never written through.
void mirror_export(
    duck::Connection& c, const DatasetInfo& info, const std::string& tbl, const std::filesystem::path& path);

}  // namespace db
