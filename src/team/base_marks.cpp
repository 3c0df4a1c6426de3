// Storing the team base, and writing, reading and forgetting change marks.
#include "team/base_marks.hpp"

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "team/hooks.hpp"
#include "team/team.hpp"
#include "team/team_state.hpp"
#include "util/json_record.hpp"

namespace db {

namespace team {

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
constexpr std::string_view kTablesPath = "kelvra/tables/";

void run_quietly(DbInner& db, const std::string& sql) {
  try {
    db.c().exec(sql);
  } catch (const std::exception&) {
  }
}

}  // namespace

void save_team_base(DbInner& db, const std::string& id, const sync::Snapshot& snap) {
  db.c().exec("BEGIN TRANSACTION; DELETE FROM __team_base;");
  try {
    auto ins = db.c().prepare("INSERT INTO __team_base (path, body) VALUES (?, ?)");
    auto put = [&](const std::string& path, const std::string& body) {
      ins.clear();
      ins.bind_all({path, body});
      ins.run();
    };
    put(kManifestPath, snap.manifest);
    for (const auto& [file, text] : snap.files) put(std::string(kTablesPath) + file, text);
  } catch (...) {
    run_quietly(db, "ROLLBACK");
    throw;
  }
  db.c().exec("COMMIT");
  db.try_set_kv("team_base", id);
}

std::optional<TeamBase> team_base(DbInner& db) {
  auto id = db.get_kv("team_base");
  if (!id || id->empty()) return std::nullopt;
  try {
    auto r = db.c().query("SELECT path, COALESCE(body, '') FROM __team_base");
    TeamBase b;
    b.id = *id;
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
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void forget_team_base(DbInner& db) {
  db.try_set_kv("team_base", "");
  run_quietly(db, "DELETE FROM __team_base");
}

bool has_marks(DbInner& db, const std::string& dsid) {
  try {
    auto r = db.c().query("SELECT count(*) FROM __team_marks WHERE dsid = ?", {dsid});
    return r.rows() && r.i64(0, 0) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

void put_marks(DbInner& db, const std::string& dsid, const std::vector<team::MarkCell>& cells, const std::string& who,
               int64_t ts, const std::string& how) {
  if (cells.empty()) return;
  std::vector<std::pair<int64_t, std::string>> keys;
  keys.reserve(cells.size());
  for (const auto& c : cells) keys.emplace_back(c.rid, c.col);
  forget_marks(db, dsid, keys);
  const std::string tail = ", " + sql_str(who) + ", " + std::to_string(ts) + ", ";
  const std::string how_s = sql_str(how);
  for (size_t i = 0; i < cells.size(); i += 500) {
    std::string sql = "INSERT INTO __team_marks (dsid, rid, col, who, ts, was, how) VALUES ";
    for (size_t k = i; k < std::min(cells.size(), i + 500); ++k) {
      if (k > i) sql += ", ";
      sql += "(" + sql_str(dsid) + ", " + std::to_string(cells[k].rid) + ", " + sql_str(cells[k].col) + tail +
             sql_str(cells[k].was) + ", " + how_s + ")";
    }
    run_quietly(db, sql);
  }
}

void forget_marks(DbInner& db, const std::string& dsid, const std::vector<std::pair<int64_t, std::string>>& cells) {
  if (cells.empty() || !has_marks(db, dsid)) return;
  for (size_t i = 0; i < cells.size(); i += 200) {
    std::string cond;
    for (size_t k = i; k < std::min(cells.size(), i + 200); ++k) {
      if (k > i) cond += " OR ";
      cond += "(rid = " + std::to_string(cells[k].first) + " AND col = " + sql_str(cells[k].second) + ")";
    }
    run_quietly(db, "DELETE FROM __team_marks WHERE dsid = " + sql_str(dsid) + " AND (" + cond + ")");
  }
}

void forget_mark_rows(DbInner& db, const std::string& dsid, const std::vector<int64_t>& rids) {
  if (rids.empty() || !has_marks(db, dsid)) return;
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
    for (size_t i = 0; i < r.rows(); ++i)
      out.push_back({r.i64(i, 0), r.text(i, 1), r.text(i, 2), r.i64(i, 3), r.text(i, 4), r.text(i, 5)});
  } catch (const std::exception&) {
  }
  return out;
}

std::vector<team::Fresh> fresh_tables(DbInner& db) {
  std::vector<team::Fresh> out;
  try {
    auto r = db.c().query("SELECT dsid, arg_max(who, ts), max(ts) FROM __team_marks WHERE ts > ? GROUP BY dsid",
                          {team::now_secs() - 86400});
    for (size_t i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.text(i, 1), r.i64(i, 2)});
  } catch (const std::exception&) {
  }
  return out;
}

}  // namespace db
