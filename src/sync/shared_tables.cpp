// Shared tables: the second repository's settings, sending the chosen tables there, and taking them back with kept columns.
#include "sync/shared_tables.hpp"

#include <algorithm>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "places/place_commands.hpp"
#include "places/places.hpp"
#include "places/tokens.hpp"
#include "store/workspace_call.hpp"
#include "sync/place_steps.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
#include "versions/files_form.hpp"
#include "versions/local_versions.hpp"
#include "versions/snapshot_import.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

namespace {

// Lets a workspace share chosen tables through a second repository, beside the place it normally
// syncs with. Two commands store the settings; push and pull both start from shared_place, which
// stops them early when something is missing. A pull cuts the snapshot down to the chosen tables,
// commits the local state, reads the kept columns, imports, and writes the kept columns back.
// read_kept must run before the import and restore_kept after it, because the import may overwrite
// the values to keep.
constexpr const char* kGitHubWeb = "https://github.com/";  // 19 characters

// The pointer leads into db.datasets, so it is good only until that list changes.
const Dataset* open_table(const DbInner& db, const std::string& name) {
  for (const auto& d : db.datasets)
    if (d.info.name == name) return &d;
  return nullptr;
}

std::vector<std::string> column_names(const Dataset& d) {
  std::vector<std::string> out;
  for (const auto& c : d.info.columns) out.push_back(c.name);
  return out;
}

// A row shorter than the column list reads as empty cells instead of going out of range.
std::string cell(const std::vector<std::string>& row, size_t i) { return i < row.size() ? row[i] : ""; }

// table points into db.datasets and must be used before that list changes. pos counts from 0 over
// the table's own columns, without __rid.
struct KeptAt {
  const Dataset* table = nullptr;
  std::vector<std::string> columns;
  size_t pos = 0;
};
// The open table and the kept column's position in it; nothing when either is missing.
std::optional<KeptAt> kept_at(const DbInner& db, const std::string& table, const std::string& column) {
  KeptAt k{open_table(db, table), {}, 0};
  if (!k.table) return std::nullopt;
  k.columns = column_names(*k.table);
  auto at = std::find(k.columns.begin(), k.columns.end(), column);
  if (at == k.columns.end()) return std::nullopt;
  k.pos = static_cast<size_t>(at - k.columns.begin());
  return k;
}

}  // namespace

std::vector<KeptColumn> read_kept(DbInner& db, const std::vector<std::string>& entries) {
  std::vector<KeptColumn> out;
  for (const auto& e : entries) {
    // Splits at the first dot: "Stock.Unit.Price" means table "Stock" and column "Unit.Price".
    size_t dot = e.find('.');
    if (dot == std::string::npos) continue;
    KeptColumn k{kelvra::trim_ws(e.substr(0, dot)), kelvra::trim_ws(e.substr(dot + 1)), {}};
    auto at = kept_at(db, k.table, k.column);
    if (!at) continue;
    try {
      for (const auto& row : db.read_all_rows(at->table->tbl, at->columns)) {
        // The first cell identifies the row again after the pull. Rows where it is blank are left
        // out; otherwise it is kept untrimmed, so it must match exactly later.
        std::string key = cell(row, 0);
        if (kelvra::trim_ws(key).empty()) continue;
        // When two rows share a first cell, the later one's value stands for both.
        k.values[key] = cell(row, at->pos);
      }
    } catch (const std::exception&) {
      // Leaves the whole entry out, since k is added only after a full read. A half-read entry
      // would make restore_kept empty the cells of the rows it had not reached.
      continue;
    }
    out.push_back(std::move(k));
  }
  return out;
}

void restore_kept(DbInner& db, const std::vector<KeptColumn>& kept, const std::set<std::string>& pulled) {
  for (const auto& k : kept) {
    if (!pulled.count(k.table)) continue;
    // Looked up again because the import may have changed the table, its columns or the column's
    // position since read_kept.
    auto at = kept_at(db, k.table, k.column);
    if (!at) continue;
    const size_t pos = at->pos;
    // Copies, so that the update_cell calls in the loop do not depend on the pointer into
    // db.datasets.
    const std::string id = at->table->info.id, tbl = at->table->tbl;
    // __rid goes first, so row[0] is the row's id and cells, which leaves it out, lines up with
    // pos again.
    std::vector<std::string> with_rid{"__rid"};
    with_rid.insert(with_rid.end(), at->columns.begin(), at->columns.end());
    for (const auto& row : db.read_all_rows(tbl, with_rid)) {
      std::vector<std::string> cells(row.begin() + 1, row.end());
      auto v = k.values.find(cell(cells, 0));
      // A row whose first cell was not there before the pull gets an empty cell, not the shared
      // side's value. With "A1" kept as "5", pulled rows A1 = "7" and B2 = "9" end as "5" and "".
      const std::string want = v == k.values.end() ? "" : v->second;
      // Only cells that differ are edited, so a column the pull left as it was causes no edits.
      if (want != cell(cells, pos)) (void)db.update_cell(id, std::stoll(row[0]), pos, want);
    }
  }
}

namespace {

// Takes the ending off as often as it repeats: "stock.git.git" gives "stock", and ".git" alone
// gives "".
std::string strip_git(std::string s) {
  while (s.size() >= 4 && s.compare(s.size() - 4, 4, ".git") == 0) s.resize(s.size() - 4);
  return s;
}

Json gh_share_set(
    AppState& state, const std::string& repo, const std::string& branch, const std::vector<std::string>& tables) {
  with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig c = gh_load_config(db);
    std::string t = kelvra::trim_ws(repo);
    while (!t.empty() && t.back() == '/') t.pop_back();
    // An empty repo removes the second place. share_keep is not touched, so the list of kept
    // columns stays stored.
    if (t.empty()) {
      c.share_owner.clear();
      c.share_repo.clear();
      c.share_branch.clear();
      c.share_tables.clear();
    } else {
      const std::string web = kGitHubWeb;
      // The prefix is compared exactly, capitals included. With or without it, "team/stock.git/"
      // ends as owner "team" and repo "stock", the closing slash having been dropped above.
      if (t.size() >= web.size() && t.compare(0, web.size(), web) == 0) t = t.substr(web.size());
      size_t slash = t.find('/');
      // Without a slash the owner is left empty and the whole text is taken as the repo.
      c.share_owner = slash == std::string::npos ? "" : t.substr(0, slash);
      c.share_repo = strip_git(slash == std::string::npos ? t : t.substr(slash + 1));
      c.share_branch = kelvra::trim_ws(branch);
      // The list is replaced, not added to, and blank names are dropped.
      c.share_tables.clear();
      for (const auto& name : tables)
        if (auto n = kelvra::trim_ws(name); !n.empty()) c.share_tables.push_back(n);
    }
    gh_save_config(db, c);
  });
  return gh_get_config(state);
}

Json gh_share_keep(AppState& state, const std::vector<std::string>& columns) {
  with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig c = gh_load_config(db);
    c.share_keep.clear();
    // An entry needs a dot, since read_kept splits there. Whether the table and column exist is
    // checked only at pull time, so a table that is not open now can still be named.
    for (const auto& e : columns)
      if (auto t = kelvra::trim_ws(e); !t.empty() && t.find('.') != std::string::npos) c.share_keep.push_back(t);
    gh_save_config(db, c);
  });
  return gh_get_config(state);
}

// The shared place, ready to reach; throws the sentence of what is missing.
PlaceConfig shared_place(AppState& state, DbInner& db, const char* no_tables) {
  PlaceConfig c = with_token(state, gh_load_config(db));
  // A relay key opens the workspace's own space only: a "second" place there
  // would be this workspace's own branch.
  if (c.is_relay()) throw UserError("Shared tables need a GitHub repository — keep this workspace on GitHub first.");
  auto s = share_config(c);
  if (!s) throw UserError("No second repository is set for this workspace.");
  // The sentence comes from the caller, so that push and pull can word it for what the user was
  // doing.
  if (s->only_tables.empty()) throw UserError(no_tables);
  // The per-change setting belongs to the review flow. It is switched off in this working config
  // only, which neither push nor pull saves.
  s->per_change_branches = false;
  if (auto why = not_connected(*s)) throw UserError(*why);
  // *s is not a local variable itself, so without std::move it would be copied.
  return std::move(*s);
}

std::string gh_share_push(AppState& state, const std::optional<std::string>& message) {
  return with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig s = shared_place(state, db, "Choose which tables to share before sending anything.");
    auto files = workspace_to_files_only(db, s.only_tables);
    // The client's config is not saved after a push or a pull, unlike in the review commands: it
    // describes the second repository, and saving it would overwrite the workspace's own place.
    auto client = sync::backend(s);
    (void)client->connect();
    return client->push(files, message_or(message, "Kelvra shared tables"));
  });
}

// Only the shared tables, and nothing else the manifest carries: whoever can
// write to the second repository must not reach other tables, locks, fields,
// views, links, guarded columns or the business details.
sync::Snapshot shared_part(
    const sync::Snapshot& snap, const std::vector<std::string>& shared, std::set<std::string>& names) {
  sync::Snapshot out;
  // With false as the last argument a parse error gives a discarded value instead of a throw, and
  // the is_object check below catches it.
  Json m = Json::parse(snap.manifest, nullptr, false);
  if (!m.is_object()) {
    out.manifest = snap.manifest;  // the import refuses it with its own sentence
    return out;
  }
  Json kept = Json::object();
  // A list of what may pass, not of what is held back: a key newly added to the manifest stays out
  // until it is named here.
  for (const char* key : {"format", "version", "workspace"})
    if (m.contains(key)) kept[key] = m[key];
  Json tables = Json::array();
  if (m.contains("tables") && m["tables"].is_array())
    for (const auto& t : m["tables"]) {
      // An entry without a name as text cannot be matched with the chosen tables, so it is passed
      // over.
      if (!t.is_object() || !t.contains("name") || !t["name"].is_string()) continue;
      const std::string name = t["name"].get<std::string>();
      if (std::find(shared.begin(), shared.end(), name) == shared.end()) continue;
      tables.push_back(t);
      // Holds only tables that were both chosen and found in the snapshot; restore_kept later
      // writes to these alone.
      names.insert(name);
      // Copies only files that belong to a chosen table. One that is absent is not reported here,
      // as the caller runs refuse_missing_files on the result.
      if (t.contains("file") && t["file"].is_string())
        if (auto f = snap.files.find(t["file"].get<std::string>()); f != snap.files.end()) out.files.insert(*f);
    }
  kept["tables"] = std::move(tables);
  out.manifest = kept.dump();
  return out;
}

std::vector<DatasetInfo> gh_share_pull(AppState& state) {
  return with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig s = shared_place(state, db, "Choose which tables to share before pulling anything.");
    auto client = sync::backend(s);
    (void)client->connect();
    auto snap = client->read_snapshot(s.branch);
    if (!snap) throw UserError("Nothing has been shared to that repository yet.");
    std::set<std::string> names;
    sync::Snapshot part = shared_part(*snap, s.only_tables, names);
    // A shared table without its file would come in empty.
    refuse_missing_files(part.manifest, part.files, "nothing was pulled");
    // Comes after the checks, so a refused pull makes no commit, and before the import, so the
    // commit holds the state the pull is about to change.
    if (db.has_data()) (void)commit(db, "Auto-save before pulling shared tables");
    auto kept = read_kept(db, gh_load_config(db).share_keep);
    auto tables = import_repo_snapshot_merging(db, part.manifest, part.files, true);
    // Given names and not s.only_tables, because a chosen table absent from the snapshot was not
    // pulled and must keep its cells.
    restore_kept(db, kept, names);
    return tables;
  });
}

const dispatch::Register r_gh_share_set{{.name = "gh_share_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("repo"), dispatch::arg<std::string>("branch"),
        dispatch::arg<std::vector<std::string>>("tables")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return gh_share_set(c.state, c.args.get<std::string>("repo"), c.args.get<std::string>("branch"),
          c.args.get<std::vector<std::string>>("tables"));
    }}};

const dispatch::Register r_gh_share_keep{{.name = "gh_share_keep",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::vector<std::string>>("columns")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return gh_share_keep(c.state, c.args.get<std::vector<std::string>>("columns"));
    }}};

const dispatch::Register r_gh_share_push{{.name = "gh_share_push",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::string>("message")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return gh_share_push(c.state, c.args.opt<std::string>("message")); }}};

const dispatch::Register r_gh_share_pull{{.name = "gh_share_pull",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return Json(gh_share_pull(c.state)); }}};

}  // namespace

}  // namespace db
