// The whole-desk back-up and the restore of a back-up file into new tables or new workspaces.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/model.hpp"
#include "import_export/workbook_file.hpp"
#include "store/app_store.hpp"
#include "util/json.hpp"

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

// Every workspace of the account with tables, one workbook each, plus
// desk.json, written through a sibling renamed over `path`. Workspaces whose
// file exists but does not open are left out and named in the refusal that
// follows the saved file.
void backup_desk(const std::filesystem::path& path, kelvra::AppState& state);

// An attachment's file in the desk archive: "{workbook entry}{this}{id}".
inline constexpr const char* kAttachedEntry = ".files/";

// The entry name of a workspace in the desk archive, given the names (lower
// case) already taken.
std::string desk_entry_name(const std::string& workspace, std::vector<std::string>& taken_lower);

// Tables made from a read workbook; names that are taken get " (restored)".
// Answers how many were made. The table list is stored even when a table
// fails part-way.
size_t restore_tables(DbInner& db, const std::optional<kelvra::Json>& meta, std::vector<WorkbookSheet> sheets);

// A name no workspace of the list has (compared in Unicode lower case).
std::string vx_dedupe_ws_name(const std::vector<kelvra::WorkspaceRef>& workspaces, const std::string& wanted);

// A new workspace of the account, shown in the calling window and filled from
// the workbook; answers the number of tables made.
size_t vx_restore_new_workspace(kelvra::AppState& state, const std::string& wanted,
    const std::optional<kelvra::Json>& meta, std::vector<WorkbookSheet> sheets);

struct RestoreResult {
  std::string kind;
  std::string message;
  std::vector<DatasetInfo> datasets;
};
void to_json(kelvra::Json& j, const RestoreResult& r);

RestoreResult restore_backup(const std::filesystem::path& path, kelvra::AppState& state);

}  // namespace db
