// Storing the team base, and writing, reading and forgetting change marks.
#include "team/base_marks.hpp"

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "team/hooks.hpp"
#include "team/team.hpp"
#include "team/team_state.hpp"
#include "team/trace.hpp"
#include "util/json_record.hpp"

namespace db {

namespace team {

// Pairs a mark's members with their JSON keys. `at` holds seconds and is filled by team_marks from
// the table's `ts` column, so the two names differ on purpose between database and JSON.
template <class V>
void fields(V& v, Mark& m) {
  v.req("rid", m.rid);
  v.req("col", m.col);
  v.req("who", m.who);
  v.req("at", m.at);
  v.req("was", m.was);
  v.req("how", m.how);
}
KELVRA_JSON_WRITER(Mark)

template <class V>
void fields(V& v, Fresh& f) {
  v.req("dsid", f.dsid);
  v.req("who", f.who);
  v.req("at", f.at);
}
KELVRA_JSON_WRITER(Fresh)

}  // namespace team

namespace {

constexpr const char* kManifestPath = "kelvra/kelvra.json";
// Prefix of the table rows in __team_base. It is added on writing and cut off on reading, so
// "kelvra/tables/a.csv" is `a.csv` in the snapshot; both sides have to change together.
constexpr std::string_view kTablesPath = "kelvra/tables/";

// For deletes that may fail without stopping the caller. The SQL runs as finished text, so callers
// quote their own values with sql_str.
void run_quietly(DbInner& db, const std::string& sql) {
  try {
    db.c().exec(sql);
  } catch (const std::exception&) {
  }
}

}  // namespace

namespace {

// Tries the update first and reads back how many rows it changed. One means done; a key not there
// yet gives 0 and falls through to the upsert. It runs on the connection passed in, so it joins a
// transaction open there.
void set_kv_on(duck::Connection& c, const std::string& key, const std::string& value) {
  auto n = c.query("UPDATE __kv SET v = ? WHERE k = ?", {value, key});
  if (n.rows() == 1 && n.i64(0, 0) == 1) return;
  c.query(kKvUpsert, {key, value});
}

// A missing row and a NULL value both come back as nothing, while an empty string is returned as
// it is.
std::optional<std::string> kv_on(duck::Connection& c, const std::string& key) {
  auto r = c.query("SELECT v FROM __kv WHERE k = ?", {key});
  if (r.rows() == 0 || r.is_null(0, 0)) return std::nullopt;
  return r.text(0, 0);
}

std::optional<TeamBase> read_base(duck::Connection& c, const std::optional<std::string>& id) {
  // An empty id counts as no base: that is what forget_team_base leaves behind, even if rows
  // remain in the table.
  if (!id || id->empty()) return std::nullopt;
  auto r = c.query("SELECT path, COALESCE(body, '') FROM __team_base");
  TeamBase b;
  b.id = *id;
  // Kept apart from the text, so that a stored but empty manifest still makes a base and only a
  // missing row does not.
  bool manifest = false;
  for (size_t i = 0; i < r.rows(); ++i) {
    const std::string& path = r.text(i, 0);
    if (path == kManifestPath) {
      b.snap.manifest = r.text(i, 1);
      manifest = true;
    } else if (path.compare(0, kTablesPath.size(), kTablesPath) == 0) {
      b.snap.files[path.substr(kTablesPath.size())] = r.text(i, 1);
    }
  }
  if (!manifest) return std::nullopt;
  return b;
}

}  // namespace

// Opens the transaction and writes the bodies, leaving it open for commit. Phase names the step
// being timed or traced; emplace ends the delete phase before the insert phase starts.
BaseWrite::BaseWrite(duck::Connection& c, const sync::Snapshot& snap, const TeamBase* stored) : c_(c) {
  std::optional<team::trace::Phase> ph(std::in_place, "base save: delete");
  c_.exec("BEGIN TRANSACTION");
  // Set only once BEGIN has worked, so a failed BEGIN is not followed by a ROLLBACK.
  open_ = true;
  try {
    // Only what differs from the stored base is written, while the store still names that base.
    const bool partial = stored && kv_on(c_, "team_base") == stored->id;
    if (!partial) c_.exec("DELETE FROM __team_base");
    ph.emplace("base save: insert");
    auto ins = c_.prepare("INSERT INTO __team_base (path, body) VALUES (?, ?)");
    std::optional<duck::Prepared> del;
    // Exists only for a partial write. `drop` uses it without checking, so it may be called only
    // when `partial` holds.
    if (partial) del.emplace(c_.prepare("DELETE FROM __team_base WHERE path = ?"));
    auto drop = [&](const std::string& path) {
      del->clear();
      del->bind_all({path});
      del->run();
    };
    // In a partial write an unchanged body costs nothing, and a changed one is deleted and
    // inserted again. With stored a.csv "x", a new "x" is skipped and "y" replaces the row. A path
    // new to the base is dropped first too, so it can't end up twice.
    auto put = [&](const std::string& path, const std::string& body, const std::string* was) {
      if (partial) {
        if (was && *was == body) return;
        drop(path);
      }
      ins.clear();
      ins.bind_all({path, body});
      ins.run();
    };
    const std::string* was_manifest = partial ? &stored->snap.manifest : nullptr;
    put(kManifestPath, snap.manifest, was_manifest);
    for (const auto& [file, text] : snap.files) {
      const std::string* was = nullptr;
      if (partial)
        if (auto it = stored->snap.files.find(file); it != stored->snap.files.end()) was = &it->second;
      put(std::string(kTablesPath) + file, text, was);
    }
    // Files the new snapshot no longer has must go, or read_base would bring them back. A full
    // write has already emptied the table.
    if (partial)
      for (const auto& [file, text] : stored->snap.files)
        if (!snap.files.count(file)) drop(std::string(kTablesPath) + file);
  } catch (...) {
    // A destructor doesn't run for an object whose constructor threw, so the transaction has to be
    // undone here.
    rollback();
    throw;
  }
}

BaseWrite::~BaseWrite() { rollback(); }

void BaseWrite::rollback() noexcept {
  if (!open_) return;
  // Cleared before the statement, so the destructor won't send a second ROLLBACK after a failed
  // one.
  open_ = false;
  try {
    c_.exec("ROLLBACK");
  } catch (const std::exception&) {
  }
}

void BaseWrite::commit(const std::string& id) {
  // Also stops a second commit, since the first one closes the write.
  if (!open_) throw duck::Error("the team base's write was undone");
  try {
    // The id lands with the files it names.
    set_kv_on(c_, "team_base", id);
    team::trace::Phase ph("base save: commit");
    c_.exec("COMMIT");
    open_ = false;
  } catch (...) {
    rollback();
    throw;
  }
}

void save_team_base(DbInner& db, const std::string& id, const sync::Snapshot& snap, const TeamBase* stored) {
  // Written by a statement of the base's own: settings the command holds must read it again.
  db.note_kv_write("team_base");
  // The temporary lives until the end of this statement, so its destructor runs after commit and
  // rolls back whatever commit did not finish.
  BaseWrite(db.c(), snap, stored).commit(id);
}

std::optional<TeamBase> team_base(DbInner& db) {
  try {
    return read_base(db.c(), db.get_kv("team_base"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<TeamBase> team_base(duck::Connection& c) {
  try {
    // One transaction keeps the id and the bodies from the same state, even if another connection
    // commits a new base between the two queries.
    c.exec("BEGIN TRANSACTION");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::optional<TeamBase> out;
  try {
    out = read_base(c, kv_on(c, "team_base"));
  } catch (const std::exception&) {
    out.reset();
  }
  try {
    c.exec("COMMIT");
  } catch (const std::exception&) {
  }
  return out;
}

void forget_team_base(DbInner& db) {
  // The id goes first: if the delete then fails, the rows left over are not taken for a base.
  db.try_set_kv("team_base", "");
  run_quietly(db, "DELETE FROM __team_base");
}

// A failed count reads as no marks, which makes forget_marks and forget_mark_rows return without
// deleting.
bool has_marks(DbInner& db, const std::string& dsid) {
  try {
    auto r = db.c().query("SELECT count(*) FROM __team_marks WHERE dsid = ?", {dsid});
    return r.rows() && r.i64(0, 0) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// Many cells' keys go through a temporary table, as one statement.
constexpr size_t kFewCells = 200;

void fill_mark_cells(DbInner& db, const std::vector<std::pair<int64_t, std::string>>& cells) {
  // Replacing clears out a table left by an earlier call that failed before its drop.
  db.c().exec("CREATE OR REPLACE TEMP TABLE __mark_cells(rid BIGINT, col VARCHAR)");
  duck::Appender ap(db.c(), "__mark_cells", "main", "temp");
  for (const auto& [rid, col] : cells) {
    ap.i64(rid);
    ap.text(col);
    ap.end_row();
  }
  // Flushes the rows, which the delete that follows has to see.
  ap.close();
}

}  // namespace

void put_marks(DbInner& db, const std::string& dsid, const std::vector<team::MarkCell>& cells, const std::string& who,
    int64_t ts, const std::string& how) {
  if (cells.empty()) return;
  std::vector<std::pair<int64_t, std::string>> keys;
  keys.reserve(cells.size());
  for (const auto& c : cells) keys.emplace_back(c.rid, c.col);
  {
    team::trace::Phase ph("marks: forget");
    // Older marks on these cells go first, so a cell marked again shows the newest change and not
    // both.
    forget_marks(db, dsid, keys);
  }
  team::trace::Phase ph("marks: insert");
  // Marks are a hint: one that can't be stored is left out.
  try {
    duck::Appender ap(db.c(), "__team_marks");
    for (const auto& c : cells) {
      // The appender fills columns by position, so this order has to match the table's: dsid, rid,
      // col, who, ts, was, how.
      ap.text(dsid);
      ap.i64(c.rid);
      ap.text(c.col);
      ap.text(who);
      ap.i64(ts);
      ap.text(c.was);
      ap.text(how);
      ap.end_row();
    }
    ap.close();
  } catch (const std::exception&) {
  }
}

void forget_marks(DbInner& db, const std::string& dsid, const std::vector<std::pair<int64_t, std::string>>& cells) {
  if (cells.empty() || !has_marks(db, dsid)) return;
  // Exactly 200 cells still go into one condition; 201 go through the temporary table.
  if (cells.size() > kFewCells) {
    try {
      fill_mark_cells(db, cells);
      db.c().query(
          "DELETE FROM __team_marks USING __mark_cells m WHERE __team_marks.dsid = ? AND __team_marks.rid = m.rid "
          "AND __team_marks.col = m.col",
          {dsid});
      run_quietly(db, "DROP TABLE IF EXISTS __mark_cells");
    } catch (const std::exception&) {
    }
    return;
  }
  std::string cond;
  for (size_t k = 0; k < cells.size(); ++k) {
    if (k) cond += " OR ";
    cond += "(rid = " + std::to_string(cells[k].first) + " AND col = " + sql_str(cells[k].second) + ")";
  }
  // The brackets around `cond` matter: AND binds tighter than OR, so in "dsid = 'd' AND (rid = 7
  // …) OR (rid = 9 …)" the second cell would lose its mark in every table.
  run_quietly(db, "DELETE FROM __team_marks WHERE dsid = " + sql_str(dsid) + " AND (" + cond + ")");
}

void forget_mark_rows(DbInner& db, const std::string& dsid, const std::vector<int64_t>& rids) {
  if (rids.empty() || !has_marks(db, dsid)) return;
  // Batches of 1000 keep the statements short: 2500 ids make lists of 1000, 1000 and 500. A failed
  // batch doesn't stop the next.
  for (size_t i = 0; i < rids.size(); i += 1000) {
    std::string list;
    for (size_t k = i; k < std::min(rids.size(), i + 1000); ++k) list += (k > i ? "," : "") + std::to_string(rids[k]);
    run_quietly(db, "DELETE FROM __team_marks WHERE dsid = " + sql_str(dsid) + " AND rid IN (" + list + ")");
  }
}

void forget_table_marks(DbInner& db, const std::string& dsid) {
  try {
    db.c().query("DELETE FROM __team_marks WHERE dsid = ?", {dsid});
  } catch (const std::exception&) {
  }
}

void forget_column_marks(DbInner& db, const std::string& dsid, const std::string& col) {
  try {
    db.c().query("DELETE FROM __team_marks WHERE dsid = ? AND col = ?", {dsid, col});
  } catch (const std::exception&) {
  }
}

std::vector<team::Mark> team_marks(DbInner& db, const std::string& dsid) {
  std::vector<team::Mark> out;
  try {
    auto r = db.c().query(
        "SELECT rid, col, who, ts, COALESCE(was, ''), COALESCE(how, '') FROM __team_marks "
        "WHERE dsid = ? AND rid > 0 AND ts > ? ORDER BY ts DESC LIMIT 20000",
        {dsid, team::now_secs() - 604800});
    // An error partway through leaves the marks read so far in the result.
    for (size_t i = 0; i < r.rows(); ++i)
      out.push_back({r.i64(i, 0), r.text(i, 1), r.text(i, 2), r.i64(i, 3), r.text(i, 4), r.text(i, 5)});
  } catch (const std::exception&) {
  }
  return out;
}

std::vector<team::Fresh> fresh_tables(DbInner& db) {
  std::vector<team::Fresh> out;
  try {
    // arg_max takes the author from the mark with the latest time, so name and time belong
    // together. 86400 seconds are one day. Unlike team_marks, this also counts marks whose rid is
    // 0 or less.
    auto r = db.c().query("SELECT dsid, arg_max(who, ts), max(ts) FROM __team_marks WHERE ts > ? GROUP BY dsid",
        {team::now_secs() - 86400});
    for (size_t i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.text(i, 1), r.i64(i, 2)});
  } catch (const std::exception&) {
  }
  return out;
}

}  // namespace db
