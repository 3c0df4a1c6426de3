// The account's workspaces: list, create, rename, switch, register a file,
// delete. Other subsystems reuse the operations below.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/model.hpp"
#include "store/app_state.hpp"

namespace kelvra {

// Throws the start-up failure to open the main workspace, once.
void report_open_failure(AppState& state);

}  // namespace kelvra

namespace db {

struct WorkspaceInfo {
  std::string id;
  std::string name;
  bool current = false;
};
void to_json(kelvra::Json& j, const WorkspaceInfo& v);

// A free id and its relative file; raises store.seq and adds nothing. The
// caller holds the store lock and saves.
std::pair<std::string, std::string> next_workspace_id(
    kelvra::AppStore& store, const std::filesystem::path& account_folder);
// Makes a workspace and shows it in the calling window (db::here()).
std::vector<DatasetInfo> workspace_create_here(const std::string& name, kelvra::AppState& state);
void workspace_rename_here(const std::string& id, const std::string& name, kelvra::AppState& state);

std::vector<WorkspaceInfo> workspace_list(kelvra::AppState& state);
std::vector<DatasetInfo> workspace_switch(const std::string& id, kelvra::AppState& state);
std::vector<DatasetInfo> workspace_delete(const std::string& id, kelvra::AppState& state);
std::vector<DatasetInfo> workspace_open_file(const std::string& path, const std::string& name, kelvra::AppState& state);

}  // namespace db
