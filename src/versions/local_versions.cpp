// Versions as whole-table copies inside the database; restore and switch rebuild the table list.
#include "versions/local_versions.hpp"

#include <map>
#include <set>
#include <unordered_map>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "relations/relationships.hpp"
#include "store/workspace_call.hpp"
#include "team/hooks.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "versions/carry_names.hpp"

namespace db {

using kelvra::Json;

// Keeps versions as full table copies in the workspace's own database, with rows in __commits for
// the versions and in __refs for the branch heads. commit copies the data tables and moves the
// current branch to the new version; restore copies them back under new ids and moves the branch
// to the restored one. switch_branch builds on restore, and vcs_state follows parent links from
// the head to list history. Memory and database must agree, so the writers change both around a
// transaction and put memory back when it fails.
template <class V>
void fields(V& v, BranchInfo& b) {
  v.req("name", b.name);
  v.req("head", b.head);
}
KELVRA_JSON_WRITER(BranchInfo)

template <class V>
void fields(V& v, CommitInfo& c) {
  v.req("id", c.id);
  v.req("parent", c.parent);
  v.req("branch", c.branch);
  v.req("message", c.message);
  v.req("ts", c.ts);
  v.req("author", c.author);
}
KELVRA_JSON_WRITER(CommitInfo)

template <class V>
void fields(V& v, VcsState& s) {
  v.req("branch", s.branch);
  v.req("head", s.head);
  v.req("branches", s.branches);
  v.req("commits", s.commits);
}
KELVRA_JSON_WRITER(VcsState)

namespace {

// Creates a branch row or moves an existing one, which relies on branch being a unique key of
// __refs.
constexpr const char* kRefUpsert =
    "INSERT INTO __refs (branch, head) VALUES (?, ?) ON CONFLICT (branch) DO UPDATE SET head = excluded.head";
// Bounds the walks along parent links, so even a chain that loops back on itself comes to an end.
constexpr size_t kWalkLimit = 100000;

// An empty optional becomes the monostate bind, which keeps "no parent" and "no head" apart from
// an empty string.
duck::Bind opt_bind(const std::optional<std::string>& v) { return v ? duck::Bind(*v) : duck::Bind(std::monostate{}); }

void audit_version(DbInner& db, const std::string& dsid, const std::string& action, const std::string& detail) {
  db.audit_full(dsid, "(version)", action, detail, std::nullopt, std::nullopt, std::nullopt);
}

// Text made only of whitespace comes back empty, which create_branch relies on to refuse such a
// name.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A value of the manifest read as a list; missing or unreadable gives none.
template <class T>
std::vector<T> list_or_empty(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return {};
  try {
    return kelvra::read_as<std::vector<T>>(*it);
  } catch (const std::exception&) {
    return {};
  }
}

// Runs body in one transaction; on any failure rolls back and rethrows.
template <class F>
void in_one_transaction(duck::Connection& c, F&& body) {
  // The body must do its database work on this same connection, or the rollback would not cover
  // it. Changes to memory are not undone here; callers do that in their own handlers.
  c.exec("BEGIN TRANSACTION");
  try {
    body();
    c.exec("COMMIT");
  } catch (...) {
    // A failing rollback is swallowed so that the caller gets the error that caused it; the bare
    // throw below rethrows that first one.
    try {
      c.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

// A revert moves the current branch back. The versions it leaves behind get
// a branch of their own ("{branch} at {version}") when no branch reaches them
// any more, so the history still lists them. The new branch's name, or none.
std::optional<std::string> keep_left_behind(
    DbInner& db, const std::optional<std::string>& old_head, const std::string& restored) {
  // Without an earlier head, or when the restored version is the head already, no version is left
  // behind.
  if (!old_head || old_head->empty() || *old_head == restored) return std::nullopt;
  std::unordered_map<std::string, std::optional<std::string>> parent;
  auto c = db.c().query("SELECT id, parent FROM __commits", std::vector<duck::Bind>{});
  for (size_t i = 0; i < c.rows(); ++i)
    if (!c.is_null(i, 0)) parent.emplace(c.text(i, 0), c.opt_text(i, 1));
  // An old head that is not a recorded version has no history to keep.
  if (!parent.count(*old_head)) return std::nullopt;
  std::set<std::string> names, reached;
  // The caller has already moved the current branch's row, so this sees where the branches point
  // after the restore. With v1, v2, v3 in a line on main, going back to v1 leaves v3 unreached and
  // it gets a branch. Going forward from v1 to v3 needs none, since v3 leads back to v1.
  auto r = db.c().query("SELECT branch, head FROM __refs", std::vector<duck::Bind>{});
  for (size_t i = 0; i < r.rows(); ++i) {
    if (r.is_null(i, 0)) continue;
    names.insert(r.text(i, 0));
    std::optional<std::string> at = r.opt_text(i, 1);
    // Inserting into reached also ends the walk: once a version was seen from another branch, its
    // ancestors have been walked too.
    for (size_t n = 0; at && n < kWalkLimit && reached.insert(*at).second; ++n) {
      auto it = parent.find(*at);
      if (it == parent.end()) break;
      at = it->second;
    }
  }
  if (reached.count(*old_head)) return std::nullopt;
  std::string name = db.branch + " at " + *old_head;
  // For main and v3 the name is "main at v3", then "main at v3 (2)" and so on until one is free.
  // Without this check the upsert would move an existing branch.
  for (int k = 2; names.count(name); ++k) name = db.branch + " at " + *old_head + " (" + std::to_string(k) + ")";
  db.c().query(kRefUpsert, {name, *old_head});
  return name;
}

}  // namespace

// Lists all branches but only the versions on the current head's parent chain, newest first.
// Versions reachable from other branches alone are not included.
VcsState vcs_state(DbInner& db) {
  VcsState s;
  s.branch = db.branch;
  s.head = db.head;
  auto r = db.c().query("SELECT branch, head FROM __refs ORDER BY branch", std::vector<duck::Bind>{});
  bool current_listed = false;
  for (size_t i = 0; i < r.rows(); ++i) {
    if (r.is_null(i, 0)) continue;
    s.branches.push_back({r.text(i, 0), r.opt_text(i, 1)});
    if (r.text(i, 0) == db.branch) current_listed = true;
  }
  // The current branch may have no row in __refs yet, so it is added from memory to keep it in the
  // list.
  if (!current_listed) s.branches.push_back({db.branch, db.head});

  if (!db.head) return s;
  // One read of every version, then a walk in memory: a query per version is
  // far slower once there are thousands of them.
  std::unordered_map<std::string, CommitInfo> all;
  try {
    auto c = db.c().query(
        "SELECT id, parent, branch, message, ts, COALESCE(author, '') FROM __commits", std::vector<duck::Bind>{});
    all.reserve(c.rows());
    for (size_t i = 0; i < c.rows(); ++i) {
      if (c.is_null(i, 0)) continue;
      all.emplace(c.text(i, 0),
          CommitInfo{c.text(i, 0), c.opt_text(i, 1), c.text(i, 2), c.text(i, 3), c.text(i, 4), c.text(i, 5)});
    }
  } catch (const std::exception&) {
    // If the versions cannot be read, the answer still carries the branches and the head, with no
    // commits.
    return s;
  }
  std::optional<std::string> at = db.head;
  while (at && s.commits.size() < kWalkLimit) {
    auto it = all.find(*at);
    // A parent id with no recorded version ends the list there; what was gathered so far is
    // returned.
    if (it == all.end()) break;
    s.commits.push_back(it->second);
    at = it->second.parent;
  }
  return s;
}

// Copies each data table, records the version and moves the branch in one transaction, so a
// version never exists with only some of its copies. The previous head becomes the parent, which
// is empty for the first version.
VcsState commit(DbInner& db, const std::string& message) {
  // The number is used up whatever happens next, so a failed attempt never
  // meets its own leftovers on the next try.
  const uint64_t n = ++db.commit_seq;
  const std::string id = "v" + std::to_string(n);
  const std::optional<std::string> parent = db.head;
  const std::optional<std::string> old_head = db.head;
  try {
    in_one_transaction(db.c(), [&] {
      Json manifest = Json::array();
      for (size_t i = 0; i < db.datasets.size(); ++i) {
        const Dataset& d = db.datasets[i];
        if (d.info.kind != "data") continue;
        // The names join the version number and the table's position, as in "k5_0" and "k5_2" for
        // version 5. Positions count skipped tables too, so gaps are normal, and the manifest is
        // what ties a copy to its table.
        const std::string snap = "k" + std::to_string(n) + "_" + std::to_string(i);
        db.c().exec("CREATE TABLE " + qident(snap) + " AS SELECT * FROM " + qident(d.tbl));
        Json e = Json::object();
        e["name"] = d.info.name;
        e["snap"] = snap;
        e["columns"] = d.info.columns;
        e["segments"] = d.info.segments;
        manifest.push_back(std::move(e));
      }
      db.c().query(
          "INSERT INTO __commits (id, parent, branch, message, ts, manifest, author) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {id, opt_bind(parent), db.branch, message, DbInner::now_ts(), kelvra::dump(manifest), db.actor()});
      db.c().query(kRefUpsert, {db.branch, id});
      // Set before persist_meta, which writes what memory holds. If a later step fails, the
      // handler puts the old head back.
      db.head = id;
      db.persist_meta();
    });
  } catch (...) {
    db.head = old_head;
    // The rollback also undoes a counter stored during the transaction, so the used number is
    // written again on its own.
    db.try_set_kv("commit_seq", std::to_string(db.commit_seq));
    throw;
  }
  // Logged after the transaction, so a failed attempt leaves no entry saying that a version was
  // committed.
  audit_version(db, id, "Committed version", message);
  return vcs_state(db);
}

// Rebuilds the tables from a version's copies and makes it the head of the current branch.
// Returned ids are new, so callers must not go on using the ids they held before.
std::vector<DatasetInfo> restore(DbInner& db, const std::string& id) {
  db.order_cache.clear();
  std::string manifest_text;
  try {
    auto r = db.c().query("SELECT manifest FROM __commits WHERE id = ?", {id});
    if (r.rows() == 0) throw kelvra::UserError("Unknown version");
    manifest_text = r.text(0, 0);
  } catch (const kelvra::UserError&) {
    // Lets the specific error pass untouched; any other failure while reading is reported as an
    // unknown version by the next handler.
    throw;
  } catch (const std::exception&) {
    throw kelvra::UserError("Unknown version");
  }
  // Parsed before the transaction starts, so a manifest that cannot be parsed leaves the tables as
  // they are.
  Json manifest = kelvra::parse_strict(manifest_text);

  // New tables first, then the old ones dropped and the list stored, all in one
  // transaction; memory changes only once it has committed.
  std::vector<Dataset> fresh;
  // Counts on a local copy so that a failure uses up no numbers. With db.seq at 7, two restored
  // tables become ds8 with t8 and ds9 with t9, which do not collide with the tables still in
  // place.
  uint64_t seq = db.seq;
  const std::optional<std::string> old_head = db.head;
  const std::set<std::string> old_closed = db.closed;
  std::map<std::string, std::string> old_names;
  // Taken before the swap, because the tab groups and the clearing of marks below need the
  // replaced tables' ids and names.
  for (const Dataset& d : db.datasets) old_names[d.info.id] = d.info.name;
  std::optional<std::string> kept;
  bool swapped = false;
  try {
    in_one_transaction(db.c(), [&] {
      if (manifest.is_array()) {
        for (const Json& e : manifest) {
          const bool obj = e.is_object();
          Dataset d;
          d.info.name = obj && e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "table";
          std::string snap = obj && e.contains("snap") && e["snap"].is_string() ? e["snap"].get<std::string>() : "";
          if (obj) {
            d.info.columns = list_or_empty<ColumnInfo>(e, "columns");
            d.info.segments = list_or_empty<Segment>(e, "segments");
          }
          ++seq;
          d.info.id = "ds" + std::to_string(seq);
          d.tbl = "t" + std::to_string(seq);
          // Copies the snapshot instead of renaming it, so later edits leave the version alone and
          // it can be restored again.
          db.c().exec("CREATE TABLE " + qident(d.tbl) + " AS SELECT * FROM " + qident(snap));
          // Rows are counted from the new table, while columns and segments come from the
          // manifest.
          d.info.rows = static_cast<uint64_t>(count_table(db.c(), d.tbl));
          fresh.push_back(std::move(d));
        }
      }
      for (const Dataset& d : db.datasets) db.c().exec("DROP TABLE IF EXISTS " + qident(d.tbl));
      db.c().query(kRefUpsert, {db.branch, id});
      // Must follow the upsert above: if the branch still pointed at the old head, that head would
      // look reached and would get no branch.
      kept = keep_left_behind(db, old_head, id);
      // persist_meta writes what memory holds, so the new list goes in now and
      // comes back out below if anything after this fails.
      std::swap(db.datasets, fresh);
      std::swap(db.seq, seq);
      db.head = id;
      swapped = true;
      db.persist_meta();
      // Every table has a new id now, so every restored table is open; the
      // tab groups follow the tables by name.
      carry_groups_by_name(db, old_names);
    });
  } catch (...) {
    // The flag tells whether memory already holds the new list. Swapping again brings back the old
    // list and counter; before the swap there is nothing to undo in memory.
    if (swapped) {
      std::swap(db.datasets, fresh);
      std::swap(db.seq, seq);
      db.head = old_head;
      db.closed = old_closed;
    }
    throw;
  }
  if (kept) audit_version(db, *kept, "Created branch", *kept);
  // Marks were on the tables the restore replaced.
  for (const auto& [old_id, name] : old_names) forget_table_marks(db, old_id);
  // Links and lookups named columns the restored tables may not have.
  try {
    // Runs after the commit, and a failure is ignored because the restore itself is already
    // complete.
    revalidate_relationships(db);
  } catch (const std::exception&) {
  }
  audit_version(db, id, "Restored version", id);
  return open_dataset_infos(db);
}

// The new branch starts at the current head and becomes the current one. No table is copied or
// replaced, so the open data stays as it is.
VcsState create_branch(DbInner& db, const std::string& name) {
  const std::string b = trim(name);
  if (b.empty()) throw kelvra::UserError("Branch name required");
  // The new ref and the current branch land together.
  whole_change(db, [&] {
    db.c().query(kRefUpsert, {b, opt_bind(db.head)});
    db.branch = b;
    audit_version(db, b, "Created branch", b);
    db.persist_meta();
  });
  return vcs_state(db);
}

// A branch with a head is restored from it. One without a head, or one that cannot be looked up,
// becomes current with the present tables kept and no head, so its next version has no parent.
std::vector<DatasetInfo> switch_branch(DbInner& db, const std::string& name) {
  std::optional<std::string> head;
  try {
    auto r = db.c().query("SELECT head FROM __refs WHERE branch = ?", {name});
    if (r.rows() > 0) head = r.opt_text(0, 0);
  } catch (const std::exception&) {
  }
  // Has to come before restore, which moves the row of whatever db.branch names. The branch being
  // left keeps its own row, so its versions normally stay reached and no extra branch is made for
  // them.
  db.branch = name;
  audit_version(db, name, "Switched branch", name);
  if (head && !head->empty()) return restore(db, *head);
  db.head.reset();
  db.persist_meta();
  return open_dataset_infos(db);
}

namespace {

Json infos(const std::vector<DatasetInfo>& v) { return Json(v); }

// Takes no parameters: the workspace comes from the call itself through with_here.
const dispatch::Register r_vcs_state{{.name = "vcs_state",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return with_here(c, [](DbInner& db) { return Json(vcs_state(db)); }); }}};

const dispatch::Register r_vcs_commit{{.name = "vcs_commit",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("message")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& message = c.args.get<std::string>("message");
      return with_here(c, [&](DbInner& db) { return Json(commit(db, message)); });
    }}};

// The parameter called commit carries a version id such as "v3", and the answer is the new table
// list, since the old ids are gone.
const dispatch::Register r_vcs_restore{{.name = "vcs_restore",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("commit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("commit");
      return with_here(c, [&](DbInner& db) { return infos(restore(db, id)); });
    }}};

const dispatch::Register r_vcs_create_branch{{.name = "vcs_create_branch",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& name = c.args.get<std::string>("name");
      return with_here(c, [&](DbInner& db) { return Json(create_branch(db, name)); });
    }}};

// Answers with tables and not with the version state, because a switch can replace the whole table
// list.
const dispatch::Register r_vcs_switch_branch{{.name = "vcs_switch_branch",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& name = c.args.get<std::string>("name");
      return with_here(c, [&](DbInner& db) { return infos(switch_branch(db, name)); });
    }}};

}  // namespace

}  // namespace db
