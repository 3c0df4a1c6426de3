// A sync place's versions: the place client, the list with the tables each touched, bringing one back.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/model.hpp"
#include "util/json.hpp"
#include "versions/hooks.hpp"

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

struct TableTouch {
  std::string name;
  std::string file;
  std::string how;  // "added", "changed" or "removed"
};

struct HistoryEntry {
  sync::Commit commit;
  std::vector<TableTouch> tables;
};

void to_json(kelvra::Json& j, const TableTouch& t);
void to_json(kelvra::Json& j, const HistoryEntry& e);

using FileHashes = std::map<std::string, std::string>;

struct HistoryClient {
  std::shared_ptr<sync::SyncBackend> backend;
  std::string branch;
};

// Each reads the calling window's workspace (its lock taken only briefly, never
// across a remote call) and throws kelvra::UserError with the sentence.
HistoryClient history_client(kelvra::AppState& state, const std::optional<std::string>& place);
std::vector<HistoryEntry> history_list(
    kelvra::AppState& state, const std::optional<std::string>& place, const std::optional<uint64_t>& limit);
// Into "new" (exactly) makes a workspace; anything else replaces the open one's
// tables after an automatic version when it holds data.
std::vector<DatasetInfo> history_restore(kelvra::AppState& state, const std::optional<std::string>& place,
    const std::string& commit, const std::string& into, const std::optional<std::string>& name);

// (file name, how) for each table file whose hash differs, sorted by file name
// then how. Paths under "kelvra/tables/" that are not one plain name are not
// table files. Without older hashes every table file counts as added.
std::vector<std::pair<std::string, std::string>> tables_touched(
    const FileHashes& newer, const std::optional<FileHashes>& older);
// The manifest's name for the file, else the file name without ".csv" with
// "-" and "_" as spaces.
std::string name_of(const std::map<std::string, std::string>& names, const std::string& file);
// File name → display name from a manifest's table list (the later entry wins).
std::map<std::string, std::string> file_names_of(const std::string& manifest);

// A ref the page or a config gave that may be sent to a place; others read as nothing.
bool ref_to_send(const std::string& ref);

}  // namespace db
