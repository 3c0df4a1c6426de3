// A new workspace that the account lists on disk only once its tables are in.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "store/app_state.hpp"

namespace db {

class DbInner;

// Makes a workspace, names it with `name_for` (given the workspaces listed
// now), shows it in the calling window (db::here(); the main window when
// none) and runs `fill` on it under its lock. app.json lists it only once
// `fill` has returned, so a process killed before that leaves the old state
// on disk and the new files to the next start's sweep. When `fill` throws,
// the workspace stays listed, empty, and the error goes on.
void make_filled_workspace(kelvra::AppState& state,
    const std::function<std::string(const std::vector<kelvra::WorkspaceRef>&)>& name_for,
    const std::function<void(DbInner&)>& fill);

}  // namespace db
