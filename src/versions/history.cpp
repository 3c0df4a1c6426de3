// Listing a place's versions over four lanes of hash reads, and restoring one into this or a new workspace.
#include "versions/history.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "db/db_inner.hpp"
#include "places/place_config.hpp"
#include "places/hooks.hpp"
#include "store/filled_workspace.hpp"
#include "store/workspace_call.hpp"
#include "team/hooks.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "versions/files_read.hpp"
#include "versions/local_versions.hpp"
#include "versions/snapshot_import.hpp"

namespace db {

using kelvra::Json;

namespace {

// Turns what a remote place knows about its versions into a list of touched tables, and brings one
// version back as tables. Both paths start in history_client, which settles the place and branch
// and connects. Listing then reads the commits, one set of file hashes per version over parallel
// lanes, and compares each version with its parent through tables_touched. Restoring reads a whole
// snapshot and checks it before it touches a workspace. Remote reads happen outside the with_db
// calls, so the workspace is not held while the network answers.
constexpr const char* kTablesDir = "kelvra/tables/";
constexpr size_t kTablesDirLen = 14;
constexpr size_t kLanes = 4;

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A blank or whitespace-only branch setting falls back to "main", so " dev " gives "dev" and "  "
// gives "main".
std::string or_main(const std::string& s) {
  std::string t = trim(s);
  return t.empty() ? "main" : t;
}

}  // namespace

template <class V>
void fields(V& v, TableTouch& t) {
  v.req("name", t.name);
  v.req("file", t.file);
  v.req("how", t.how);
}
KELVRA_JSON_WRITER(TableTouch)

// The version's own keys sit beside its tables.
template <class V>
void fields(V& v, HistoryEntry& e) {
  v.req("id", e.commit.id);
  v.req("parent", e.commit.parent);
  v.req("author", e.commit.author);
  v.req("date", e.commit.date);
  v.req("message", e.commit.message);
  v.req("tables", e.tables);
}
KELVRA_JSON_WRITER(HistoryEntry)

bool ref_to_send(const std::string& ref) { return sync::safe_ref(ref); }

// Reads the stored config, lets ready_place fill in chosen and mirror or give a reason to refuse,
// and only then builds the client. The two with_db calls are separate so that nothing is held
// while the place is made ready or connected.
HistoryClient history_client(kelvra::AppState& state, const std::optional<std::string>& place) {
  PlaceConfig stored = with_db(state.db_here(), [](DbInner& db) { return gh_load_config(db); });
  PlaceConfig chosen;
  bool mirror = false;
  if (auto why = ready_place(state, stored, place, chosen, mirror)) throw kelvra::UserError(*why);
  const bool team = with_db(state.db_here(), [](DbInner& db) { return team_on(db); });
  HistoryClient out;
  // In a team workspace the shared history is on the base branch, unless the place is a mirror; in
  // the other cases the place's own branch is used.
  out.branch = team && !mirror ? or_main(chosen.base) : or_main(chosen.branch);
  // Building the client never fails for an unusable place; that shows at connect, so connecting
  // here makes callers get the error before their first read.
  out.backend = sync::backend(chosen);
  (void)out.backend->connect();
  return out;
}

// Compares two path-to-hash maps without reading contents. With newer {a:1, b:2} and older {b:3,
// c:4}, where the letters stand for table files, the result is a added, b changed, c removed.
std::vector<std::pair<std::string, std::string>> tables_touched(
    const FileHashes& newer, const std::optional<FileHashes>& older) {
  auto file_of = [](const std::string& path) -> std::optional<std::string> {
    // The path has to be longer than the 14 characters of the folder prefix, so the bare folder
    // itself does not count as a table file.
    if (path.size() <= kTablesDirLen || path.compare(0, kTablesDirLen, kTablesDir) != 0) return std::nullopt;
    std::string f = path.substr(kTablesDirLen);
    if (!sync::plain_file_name(f)) return std::nullopt;
    return f;
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [path, hash] : newer) {
    auto f = file_of(path);
    if (!f) continue;
    if (older) {
      auto it = older->find(path);
      if (it != older->end()) {
        if (it->second != hash) out.emplace_back(*f, "changed");
        // A path known to the older version is finished here whether or not its hash differs;
        // falling through would report it as added.
        continue;
      }
    }
    out.emplace_back(*f, "added");
  }
  if (older)
    for (const auto& [path, hash] : *older) {
      auto f = file_of(path);
      if (f && !newer.count(path)) out.emplace_back(*f, "removed");
    }
  // Removed files were appended after the others, so the sort is what mixes them into file name
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

std::string name_of(const std::map<std::string, std::string>& names, const std::string& file) {
  if (auto it = names.find(file); it != names.end()) return it->second;
  // The ending is stripped repeatedly, so "north-sales.csv.csv" becomes "north sales". This is
  // only reached for a file the manifest does not name.
  std::string n = file;
  while (n.size() >= 4 && n.compare(n.size() - 4, 4, ".csv") == 0) n.resize(n.size() - 4);
  for (char& c : n)
    if (c == '-' || c == '_') c = ' ';
  return n;
}

std::map<std::string, std::string> file_names_of(const std::string& manifest) {
  std::map<std::string, std::string> m;
  for (const auto& t : parse_manifest_tables(manifest)) m[t.file] = t.name;
  return m;
}

std::vector<HistoryEntry> history_list(
    kelvra::AppState& state, const std::optional<std::string>& place, const std::optional<uint64_t>& limit) {
  HistoryClient client = history_client(state, place);
  if (!ref_to_send(client.branch)) return {};
  // Without a limit 60 versions are asked for, and a larger request is cut to 300, because each
  // version costs a further hash read below.
  const size_t count = limit ? static_cast<size_t>(std::min<uint64_t>(*limit, 300)) : 60;
  std::vector<sync::Commit> commits = client.backend->history(client.branch, count);
  if (commits.empty()) return {};

  std::map<std::string, std::string> names;
  // Names are a nicety: if the manifest cannot be read the map stays empty and name_of derives
  // names from the files. They come from the branch's present manifest, so older versions are
  // shown under today's names.
  try {
    if (auto m = client.backend->read_manifest(client.branch)) names = file_names_of(*m);
  } catch (const std::exception&) {
  }

  std::vector<std::string> ids;
  for (const auto& c : commits) ids.push_back(c.id);
  // The oldest listed version has its parent outside the list. Its id is added so that version can
  // be compared too; with 60 commits up to 61 hash reads are made.
  if (commits.back().parent) ids.push_back(*commits.back().parent);

  // One hash read per version over four lanes; a failed or empty read only
  // leaves that version without hashes.
  std::map<std::string, FileHashes> hashes;
  std::mutex mu;
  std::atomic<size_t> next{0};
  {
    // The jthreads join when this block ends, so the loop below can read hashes without the mutex.
    std::vector<std::jthread> lanes;
    for (size_t l = 0; l < kLanes; ++l)
      lanes.emplace_back([&] {
        // The shared counter hands each index to exactly one lane, so a slow read holds up one
        // lane while the others go on.
        for (size_t i = next.fetch_add(1); i < ids.size(); i = next.fetch_add(1)) {
          if (!ref_to_send(ids[i])) continue;
          try {
            if (auto h = client.backend->file_hashes(ids[i])) {
              std::lock_guard<std::mutex> g(mu);
              hashes.emplace(ids[i], std::move(*h));
            }
          } catch (const std::exception&) {
          }
        }
      });
  }

  std::vector<HistoryEntry> out;
  for (auto& c : commits) {
    HistoryEntry e;
    e.commit = c;
    // A version without hashes of its own is still listed, with an empty table list. If only the
    // parent's hashes are absent, older stays empty and its tables count as added.
    if (auto own = hashes.find(c.id); own != hashes.end()) {
      std::optional<FileHashes> older;
      if (c.parent)
        if (auto p = hashes.find(*c.parent); p != hashes.end()) older = p->second;
      for (auto& [file, how] : tables_touched(own->second, older))
        e.tables.push_back({name_of(names, file), file, how});
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<DatasetInfo> history_restore(kelvra::AppState& state, const std::optional<std::string>& place,
    const std::string& commit, const std::string& into, const std::optional<std::string>& name) {
  std::optional<sync::Snapshot> snap;
  {
    HistoryClient client = history_client(state, place);
    // A ref that may not be sent leaves snap empty, so it ends in the same message as a version
    // the place does not have.
    if (ref_to_send(commit)) snap = client.backend->read_snapshot(commit);
  }
  if (!snap) throw kelvra::UserError("That back-up has no tables in it.");
  // A listed table without its file would come back empty.
  refuse_missing_files(snap->manifest, snap->files, "nothing was brought back");
  if (into == "new") {
    std::vector<DatasetInfo> tables;
    // Listed, and made current, only once its tables are in.
    make_filled_workspace(
        state,
        [&](const std::vector<kelvra::WorkspaceRef>&) {
          const std::string given = kelvra::trim_ws(name ? *name : std::string("Restored back-up"));
          return given.empty() ? std::string("Untitled workspace") : given;
        },
        [&](DbInner& db) { tables = import_repo_snapshot_merging(db, snap->manifest, snap->files, false); });
    return tables;
  }
  return with_db(state.db_here(), [&](DbInner& db) {
    // The db:: prefix is needed because the string parameter named commit hides the function.
    // Saving and importing share one with_db call, and an exception from the save keeps the import
    // from starting.
    if (db.has_data()) (void)db::commit(db, "Auto-save before bringing back an older back-up");
    return import_repo_snapshot_merging(db, snap->manifest, snap->files, false);
  });
}

namespace {

// Constructed with the program's static objects, so the command exists without a call from
// elsewhere. Both parameters are optional, and a missing limit gets its default in history_list.
const dispatch::Register r_sync_history{{.name = "sync_history",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::opt<std::string>("place"), dispatch::opt<uint64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(history_list(c.state, c.args.opt<std::string>("place"), c.args.opt<uint64_t>("limit")));
    }}};

// The version and the target are required, while place and name may be left out; the fallback name
// is chosen inside history_restore.
const dispatch::Register r_sync_history_restore{{.name = "sync_history_restore",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::opt<std::string>("place"), dispatch::arg<std::string>("commit"),
        dispatch::arg<std::string>("into"), dispatch::opt<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(history_restore(c.state, c.args.opt<std::string>("place"), c.args.get<std::string>("commit"),
          c.args.get<std::string>("into"), c.args.opt<std::string>("name")));
    }}};

}  // namespace

}  // namespace db
