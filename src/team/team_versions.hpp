// Team versions: snapshots from files forms, reading the shared version with few downloads, who changed what, whether there is anything to send.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compare/merge3.hpp"
#include "util/json.hpp"
#include "versions/hooks.hpp"

namespace db {

struct WorkspaceDiff;

namespace team {

using sync::Snapshot;

// Who changed each table file; "*" names the author of the newest version.
using WhoMap = std::map<std::string, std::string>;
// Table file name → the teammate credited with its change.
using WhoFn = std::function<std::string(const std::string& file)>;

struct ReviewFields {
  uint64_t number = 0;
  std::string title;
  std::string who;
  std::string branch;
  std::string when;
  std::string note;
  // Set when the last decision on it sent it back: who did, and the note they left.
  std::string sent_back_by;
  std::string sent_back;
};

Snapshot files_to_snap(const std::vector<sync::RepoFile>& files);
// The version's manifest and tables; tables whose blob id matches the base's
// content are taken from the base, and a file the version lacks (or one that
// is no plain name) is left out of the map. Throws UserError.
Snapshot read_at(sync::SyncBackend& client, const std::string& kind, const std::string& version,
    const std::optional<Snapshot>& base);
// Never fails: what can't be read is left unattributed.
WhoMap who_changed(sync::SyncBackend& client, const std::string& head, const std::optional<std::string>& base_id);
// The name after the last " · from " of the message, else the version's author.
std::string author_of(const sync::Commit& c);
WhoFn who_fn(WhoMap map);
// The manifest without what doesn't count as a change; null when not JSON.
kelvra::Json meaningful(const std::string& manifest);
// Equal headers and equal rows, cell by cell.
bool same_cells(const merge3::Table& a, const merge3::Table& b);
// b holds changes a does not (tables compared by parsed cells, in order).
bool differs(const Snapshot& a, const Snapshot& b);
// The one-line summary used as a sent version's message.
std::string describe(const WorkspaceDiff& d);
ReviewFields review_fields(const kelvra::Json& review);

}  // namespace team
}  // namespace db
