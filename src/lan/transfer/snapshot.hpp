// A workspace turned into files for another computer: schema.json, one Parquet file a table, the attached files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace duck {
class Connection;
}
namespace kelvra {
class AppState;
struct WorkspaceRef;
}  // namespace kelvra

namespace db {

namespace fs = std::filesystem;

// (relative name with "/" between parts, local path), in sending order.
using LanFiles = std::vector<std::pair<std::string, fs::path>>;

struct LanWorkspace {
  std::string id;
  std::string name;
  uint64_t bytes = 0;
  uint64_t files = 0;
  uint64_t file_bytes = 0;
};
void to_json(kelvra::Json& j, const LanWorkspace& w);

// Each throws kelvra::UserError with the sentence for the user.
LanFiles lan_export(duck::Connection& con, const fs::path& folder);
std::pair<kelvra::WorkspaceRef, LanFiles> lan_export_ws(
    kelvra::AppState& state, const std::string& id, const fs::path& folder);
// Runs work on the workspace's connection while nothing else can write it
// (the shown one under its lock, another through a claimed read-only open).
std::pair<kelvra::WorkspaceRef, LanFiles> lan_with_ws(kelvra::AppState& state, const std::string& id,
    const std::function<LanFiles(duck::Connection&, const fs::path& db_file)>& work);
// (display name, every file including the attached ones).
std::pair<std::string, LanFiles> lan_snapshot(kelvra::AppState& state, const std::string& id, const fs::path& folder);

// Never fails: names begin "files/".
LanFiles lan_attachments(kelvra::AppState& state, const kelvra::WorkspaceRef& ref);
std::optional<fs::path> lan_folder_of(const fs::path& data_dir, const std::string& key);
// Every regular file below folder; links are not followed, so nothing from elsewhere is sent.
void lan_walk(const fs::path& folder, const std::string& prefix, LanFiles& out);
std::vector<LanWorkspace> lan_workspaces(kelvra::AppState& state);

// The folder key a workspace's attached files are filed under: its database file's stem.
std::string lan_key_of(const fs::path& data_dir, const kelvra::WorkspaceRef& ref);

}  // namespace db

namespace lan_send {

struct SizeHash {
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex characters
};
// Throws kelvra::UserError with the system's error text.
SizeHash size_and_hash(const std::filesystem::path& path);

}  // namespace lan_send
