// The sending side's last export of each workspace, kept and handed out again while its database is unchanged.
#pragma once
#include <filesystem>
#include <string>
#include <utility>

#include "lan/transfer/snapshot.hpp"
#include "store/app_store.hpp"

namespace db {

// As lan_export_ws into folder, but a workspace whose database file and log
// have not changed since its last export gets that export's files again
// (linked into folder) instead of a new one. Throws kelvra::UserError.
std::pair<kelvra::WorkspaceRef, LanFiles> lan_export_kept(
    kelvra::AppState& state, const std::string& id, const fs::path& folder);

// size_and_hash, answered from the export's own record for files it wrote or linked.
lan_send::SizeHash lan_hash_of(const fs::path& path);

}  // namespace db
