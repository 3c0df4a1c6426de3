// Accepting the other copy's rows into A and taking single values across, each in one transaction.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "compare/compare.hpp"
#include "compare/work.hpp"
#include "db/cell_file.hpp"
#include "db/sql.hpp"
#include "db/status_counts.hpp"
#include "editing/audit_txn.hpp"
#include "editing/column_types.hpp"
#include "editing/show.hpp"
#include "relations/hooks.hpp"
#include "relations/refresh.hpp"
#include "store/workspace_call.hpp"
#include "team/hooks.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Pulled {
  std::string cmp_col;  // "{name} (B)" of the comparison
  std::string a_col;    // the column of A it goes into
  size_t a_pos = 0;
};

std::optional<size_t> open_table(const DbInner& db, const std::string& id) {
  if (db.closed.count(id)) return std::nullopt;
  for (size_t i = 0; i < db.datasets.size(); ++i)
    if (db.datasets[i].info.id == id) return i;
  return std::nullopt;
}

void drop_temps(DbInner& db) noexcept {
  try {
    db.c().exec(
        "DROP TABLE IF EXISTS __acck; DROP TABLE IF EXISTS __acch; DROP TABLE IF EXISTS __accu; "
        "DROP TABLE IF EXISTS __acca;");
  } catch (const std::exception&) {
  }
}

// A row the other copy lacks has nothing to give: accepting it keeps A's row.
bool only_in_a(const std::optional<std::string>& status) { return status && *status == "only_a"; }

// A key the engine's `\s*` matches in full, which is skipped: RE2's \s.
bool blank_key(const std::string& k) { return k.find_first_not_of(" \t\n\f\r") == std::string::npos; }

// The changed columns' types detected again, as after every edit, in one read.
void retype_changed(DbInner& db, size_t pos, std::vector<size_t> cols) {
  auto& d = db.datasets[pos];
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  if (cols.empty()) return;
  std::vector<std::string> names;
  for (size_t c : cols) names.push_back(d.info.columns.at(c).name);
  std::vector<std::string> types;
  try {
    types = detect_types(db.c(), d.tbl, names);
  } catch (const std::exception&) {
    return;
  }
  bool changed = false;
  for (size_t i = 0; i < cols.size(); ++i) {
    auto& col = d.info.columns[cols[i]];
    if (types[i] == col.type) continue;
    col.type = types[i];
    changed = true;
  }
  if (!changed) return;
  try {
    db.persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A comparison row's place in its order: as ORDER BY __ord, __rid, with
// NULL orders last and NaN after every number.
struct Place {
  bool null = false;
  double ord = 0;
  int64_t rid = 0;
  bool operator<(const Place& o) const {
    if (null != o.null) return o.null;
    if (!null) {
      const bool na = std::isnan(ord), nb = std::isnan(o.ord);
      if (na != nb) return nb;
      if (!na && ord != o.ord) return ord < o.ord;
    }
    return rid < o.rid;
  }
};

// One staged key: its chosen rows, the first of them, B's texts of the last
// (which wins, as written row by row) and A's rows holding it.
struct Staged {
  std::string k;
  bool blank = false;
  int64_t m = 0, c = 0;
  Place first, last;
  size_t row = 0;
  std::vector<std::string> vals;
};

// What an accept writes, worked out before its transaction.
struct Plan {
  int64_t updated = 0, added = 0;
  std::vector<bool> changed;  // per pulled column: some cell of A takes a new text
  // One chosen row: its key, B's texts and A's rows holding the key (id, old texts).
  bool one = false;
  std::string k;
  std::vector<std::string> vals;
  std::vector<std::pair<int64_t, std::vector<std::optional<std::string>>>> rows;
  std::optional<std::string> status, diffs;  // the comparison row's, for a take
  // Several: the staged keys, A's rows with a changed cell (id, key), the
  // keys A lacks.
  std::vector<Staged> keys;
  std::vector<std::pair<int64_t, size_t>> writes;
  std::vector<size_t> adds;
  // The cells the undo step keeps (id, column, old text).
  std::vector<undo::Cell> cells;
};

constexpr size_t kBoundRows = 64;  // A's rows of one key written with bound values

std::string rid_list(const Plan& p) {
  std::string out;
  for (const auto& r : p.rows) out += (out.empty() ? "" : ", ") + std::to_string(r.first);
  return out;
}

// Several chosen rows: read with their keys into memory and grouped there;
// A's rows holding the keys found by one read of its key column, then their
// old texts by row id (the join's id range skips the other row groups).
void plan_rows(DbInner& db, Plan& plan, const std::vector<int64_t>& rids, const std::vector<Pulled>& pulled,
    const std::string& A, const std::string& C, const std::string& K, const std::string& key_expr,
    const std::string& staged, const std::string& olds) {
  const size_t np = pulled.size();
  db.fill_rid_set(rids);
  const auto [lo, hi] = std::minmax_element(rids.begin(), rids.end());
  auto got = db.c().query("SELECT coalesce(CAST(" + key_expr + " AS VARCHAR), ''), __ord IS NULL, __ord, __rid" +
                          staged + ", __status FROM " + C + " WHERE __rid BETWEEN " + std::to_string(*lo) + " AND " +
                          std::to_string(*hi) + " AND __rid IN (SELECT rid FROM __ridset)");
  if (got.rows() == 0) throw UserError("Those rows are no longer in the comparison.");
  std::unordered_map<std::string, size_t> at;
  for (size_t r = 0; r < got.rows(); ++r) {
    if (only_in_a(got.opt_text(r, 4 + np))) continue;
    const Place p{got.i64(r, 1) != 0, got.f64(r, 2), got.i64(r, 3)};
    const std::string& k = got.text(r, 0);
    auto [it, fresh] = at.emplace(k, plan.keys.size());
    if (fresh) plan.keys.push_back(Staged{k, blank_key(k), 0, 0, p, p, r, {}});
    Staged& s = plan.keys[it->second];
    ++s.m;
    if (p < s.first) s.first = p;
    if (s.last < p) {
      s.last = p;
      s.row = r;
    }
  }
  bool any_key = false;
  for (auto& s : plan.keys) {
    for (size_t i = 0; i < np; ++i) s.vals.push_back(got.text(s.row, 4 + i));
    any_key = any_key || !s.blank;
  }
  // Rows whose key is blank are skipped, counted nowhere.
  if (any_key) {
    db.c().exec("CREATE OR REPLACE TEMP TABLE __acck (k VARCHAR, g BIGINT)");
    {
      duck::Appender ap(db.c(), "__acck");
      for (size_t g = 0; g < plan.keys.size(); ++g) {
        if (plan.keys[g].blank) continue;
        ap.text(plan.keys[g].k);
        ap.i64(static_cast<int64_t>(g));
        ap.end_row();
      }
      ap.close();
    }
    db.c().exec("CREATE OR REPLACE TEMP TABLE __acch AS SELECT t.__rid AS rid, l.g FROM " + A +
                " t JOIN __acck l ON CAST(t." + K + " AS VARCHAR) = l.k");
    auto old = db.c().query("SELECT h.rid, h.g" + olds + " FROM " + A + " t JOIN __acch h ON t.__rid = h.rid");
    for (size_t r = 0; r < old.rows(); ++r) {
      const int64_t rid = old.i64(r, 0);
      const auto g = static_cast<size_t>(old.i64(r, 1));
      Staged& s = plan.keys.at(g);
      ++s.c;
      bool any = false;
      for (size_t i = 0; i < np; ++i) {
        auto o = old.opt_text(r, 2 + i);
        if (o == s.vals[i]) continue;
        plan.cells.push_back({rid, pulled[i].a_pos, std::move(o)});
        plan.changed[i] = true;
        any = true;
      }
      if (any) plan.writes.emplace_back(rid, g);
    }
  }
  // Per key: m staged rows update each of A's c rows, or the first adds it
  // and the others update the added row.
  for (size_t g = 0; g < plan.keys.size(); ++g) {
    const Staged& s = plan.keys[g];
    if (s.blank) continue;
    plan.updated += s.c > 0 ? s.m * s.c : s.m - 1;
    if (s.c == 0) plan.adds.push_back(g);
  }
  std::sort(
      plan.adds.begin(), plan.adds.end(), [&](size_t a, size_t b) { return plan.keys[a].first < plan.keys[b].first; });
  plan.added = static_cast<int64_t>(plan.adds.size());
  if (plan.added > 0) plan.changed.assign(np, true);
}

// B's texts staged for the statements: A's rows to write (id, texts), or the
// rows to add (place, key, texts).
void stage_texts(DbInner& db, const Plan& plan, size_t np, bool adds) {
  std::string decl = adds ? "n BIGINT, k VARCHAR" : "rid BIGINT";
  for (size_t i = 0; i < np; ++i) decl += ", v" + std::to_string(i) + " VARCHAR";
  const std::string t = adds ? "__acca" : "__accu";
  db.c().exec("CREATE OR REPLACE TEMP TABLE " + t + " (" + decl + ")");
  duck::Appender ap(db.c(), t);
  auto texts = [&](const Staged& s) {
    for (const auto& v : s.vals) ap.text(v);
    ap.end_row();
  };
  if (adds)
    for (size_t n = 0; n < plan.adds.size(); ++n) {
      ap.i64(static_cast<int64_t>(n + 1));
      ap.text(plan.keys[plan.adds[n]].k);
      texts(plan.keys[plan.adds[n]]);
    }
  else
    for (const auto& [rid, g] : plan.writes) {
      ap.i64(rid);
      texts(plan.keys[g]);
    }
  ap.close();
}

// What settles the accepted comparison rows which differed or were only in
// B: A's side takes B's values and the row is a match. No `sets` when the
// comparison has no A side to write.
struct Follow {
  std::string sets, where;
};
Follow follow_of(const std::vector<ColumnInfo>& ccols, const std::vector<Pulled>& pulled, const std::string& a_key,
    const std::string& b_key, const std::string& key_expr, const std::vector<int64_t>& rids) {
  auto has = [&](const std::string& n) {
    return std::any_of(ccols.begin(), ccols.end(), [&](const ColumnInfo& c) { return c.name == n; });
  };
  Follow f;
  for (const auto& p : pulled) {
    const std::string a_side = p.a_col + " (A)";
    if (has(a_side)) f.sets += qident(a_side) + " = " + qident(p.cmp_col) + ", ";
  }
  if (f.sets.empty()) return f;
  if (has(a_key) && has(b_key)) f.sets += qident(a_key) + " = coalesce(" + qident(a_key) + ", " + qident(b_key) + "), ";
  if (has("In A"))
    f.sets += qident("In A") + " = CASE WHEN __status = 'only_b' THEN '1' ELSE " + qident("In A") + " END, ";
  f.sets += "__diffs = '|', __status = 'match'";
  f.where = std::string(" WHERE ") +
            (rids.size() == 1 ? "__rid = " + std::to_string(rids[0]) : "__rid IN (SELECT rid FROM __ridset)") +
            " AND __status IN ('diff', 'only_b') AND NOT regexp_full_match(coalesce(CAST(" + key_expr +
            " AS VARCHAR), ''), '\\s*')";
  return f;
}

constexpr size_t kListedCells = 200;  // cells an audit entry lists; the rest are counted

// The cells an accept changes, old and new text, as the audit entry lists them.
std::vector<CellChange> taken_cells(const Plan& p, const std::vector<Pulled>& pulled,
    const std::vector<ColumnInfo>& acols, const std::string& key, const std::vector<int64_t>& new_rids) {
  std::unordered_map<size_t, size_t> at;  // A's column → pulled position
  for (size_t i = 0; i < pulled.size(); ++i) at[pulled[i].a_pos] = i;
  std::unordered_map<int64_t, size_t> key_of;  // A's row → staged key, for the first cells
  if (!p.one)
    for (const auto& [rid, g] : p.writes) {
      if (key_of.size() >= kListedCells) break;
      key_of.emplace(rid, g);
    }
  std::vector<CellChange> out;
  for (const auto& c : p.cells) {
    if (out.size() >= kListedCells) return out;
    const size_t i = at.at(c.col);
    const std::string* after = nullptr;
    if (p.one) after = &p.vals[i];
    else if (auto g = key_of.find(c.rid); g != key_of.end()) after = &p.keys[g->second].vals[i];
    if (!after) continue;
    out.push_back({c.rid, acols[c.col].name, clip(c.old.value_or(""), 120), clip(*after, 120)});
  }
  // Added rows: their key and the texts they take.
  auto add = [&](int64_t rid, const std::string& k, const std::vector<std::string>& vals) {
    if (out.size() < kListedCells && !k.empty()) out.push_back({rid, key, "", clip(k, 120)});
    for (size_t i = 0; i < vals.size() && out.size() < kListedCells; ++i)
      if (!vals[i].empty()) out.push_back({rid, pulled[i].a_col, "", clip(vals[i], 120)});
  };
  if (p.one && p.added && !new_rids.empty()) add(new_rids[0], p.k, p.vals);
  for (size_t n = 0; n < p.adds.size() && n < new_rids.size(); ++n)
    add(new_rids[n], p.keys[p.adds[n]].k, p.keys[p.adds[n]].vals);
  return out;
}

// The cells added rows fill: their keys and non-blank texts.
uint64_t added_cells(const Plan& p, size_t np) {
  uint64_t n = 0;
  auto count = [&](const std::string& k, const std::vector<std::string>& vals) {
    n += k.empty() ? 0 : 1;
    for (size_t i = 0; i < np && i < vals.size(); ++i) n += vals[i].empty() ? 0 : 1;
  };
  if (p.one && p.added) count(p.k, p.vals);
  for (size_t g : p.adds) count(p.keys[g].k, p.keys[g].vals);
  return n;
}

// A row of the comparison moved from one status to another.
using Moved = std::optional<std::pair<std::string, std::string>>;

// `settle`: a take, whose comparison row is settled in the same transaction;
// `moved` tells whether that changed its status.
DatasetInfo accept_core(DbInner& db, const std::string& id, const std::vector<int64_t>& rids,
    const std::optional<std::string>& field, bool settle, Moved* moved = nullptr) {
  if (rids.empty()) throw UserError("Pick at least one row to accept.");
  const size_t cp = db.idx(id);
  const Dataset& cmp = db.datasets[cp];
  if (cmp.info.kind != "comparison") throw UserError("That isn't a comparison.");
  if (!cmp.info.cmp) throw UserError("This comparison has no details.");
  const CmpMeta meta = *cmp.info.cmp;
  if (!meta.src_a || !meta.src_b)
    throw UserError("This comparison doesn't track its two source tables — re-run the comparison to accept rows.");
  const std::string key = meta.key;
  if (key.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    throw UserError("This comparison has no key column, so rows can't be matched up.");
  const auto pa = open_table(db, *meta.src_a);
  if (!pa) throw UserError("The table these changes belong to is no longer open — reopen it and try again.");
  if (!open_table(db, *meta.src_b)) throw UserError("The other copy is no longer open — reopen it and try again.");
  const size_t pos = *pa;
  const std::vector<ColumnInfo> acols = db.datasets[pos].info.columns;
  std::vector<size_t> every(acols.size());
  for (size_t i = 0; i < every.size(); ++i) every[i] = i;
  if (auto e = db.check_values(pos, every)) throw UserError(*e);
  if (auto e = db.check_rows_sweep(pos)) throw UserError(*e);
  auto a_pos = [&](const std::string& n) -> std::optional<size_t> {
    for (size_t i = 0; i < acols.size(); ++i)
      if (acols[i].name == n) return i;
    return std::nullopt;
  };
  const auto key_pos = a_pos(key);
  if (!key_pos) throw UserError("\u201C" + key + "\u201D isn't a column in the table being updated.");

  std::vector<Pulled> pulled;
  for (const auto& c : cmp.info.columns) {
    if (c.tag != "B" || !ends_with(c.name, " (B)")) continue;
    const std::string base = c.name.substr(0, c.name.size() - 4);
    if (base == key) continue;
    const auto p = a_pos(base);
    if (!p || (field && base != *field)) continue;
    pulled.push_back({c.name, base, *p});
  }
  if (pulled.empty())
    throw UserError(
        "This comparison is laid out inline, so individual values can't be pulled across. "
        "Switch it to side-by-side and try again.");

  // B's side of the key is named by B's key column, which may differ from A's:
  // the key-tagged "… (B)" column.
  std::string b_key = key + " (B)";
  for (const auto& c : cmp.info.columns)
    if (c.tag == "key" && ends_with(c.name, " (B)")) {
      b_key = c.name;
      break;
    }
  auto find_col = [&](const std::string& n) {
    for (const auto& c : cmp.info.columns)
      if (c.name == n) return true;
    return false;
  };
  std::string found;
  if (find_col(key + " (A)")) found = key + " (A)";
  else if (find_col(b_key)) found = b_key;
  else if (find_col(key)) found = key;
  else throw UserError("Couldn't find the key column in this comparison.");
  std::string key_expr = qident(found);
  if (found != b_key && find_col(b_key))
    key_expr =
        "coalesce(nullif(trim(CAST(" + qident(found) + " AS VARCHAR)), ''), CAST(" + qident(b_key) + " AS VARCHAR))";

  const std::string A = qident(db.datasets[pos].tbl), C = qident(cmp.tbl), K = qident(key);
  const size_t np = pulled.size();
  std::string staged, olds, cols, vals;
  for (size_t i = 0; i < np; ++i) {
    const std::string v = "v" + std::to_string(i), q = qident(pulled[i].a_col);
    staged += ", coalesce(CAST(" + qident(pulled[i].cmp_col) + " AS VARCHAR), '') AS " + v;
    olds += ", CAST(t." + q + " AS VARCHAR) AS o" + std::to_string(i);
    cols += ", " + q;
    vals += ", " + v;
  }
  struct Drop {
    DbInner& db;
    bool on = false;
    ~Drop() {
      if (on) drop_temps(db);
    }
  } drop{db};
  Plan plan;
  plan.changed.assign(np, false);
  if (rids.size() == 1) {
    // One row (a take, or one accepted row): read straight into memory. The
    // id is written as a number, so the scan skips the other row groups.
    plan.one = true;
    auto row = db.c().query("SELECT coalesce(CAST(" + key_expr + " AS VARCHAR), '')" + staged +
                                ", __status, __diffs FROM " + C + " WHERE __rid = " + std::to_string(rids[0]),
        {});
    if (row.rows() == 0) throw UserError("Those rows are no longer in the comparison.");
    if (only_in_a(row.opt_text(0, 1 + np))) return db.datasets[pos].info;
    plan.k = row.text(0, 0);
    for (size_t i = 0; i < np; ++i) plan.vals.push_back(row.text(0, 1 + i));
    if (settle) {
      plan.status = row.opt_text(0, 1 + np);
      plan.diffs = row.opt_text(0, 2 + np);
    }
    if (!blank_key(plan.k)) {
      std::string list;
      for (size_t i = 0; i < np; ++i) list += ", CAST(" + qident(pulled[i].a_col) + " AS VARCHAR)";
      auto hit = db.c().query("SELECT __rid" + list + " FROM " + A + " WHERE CAST(" + K + " AS VARCHAR) = ?", {plan.k});
      for (size_t r = 0; r < hit.rows(); ++r) {
        std::vector<std::optional<std::string>> o;
        for (size_t i = 0; i < np; ++i) {
          o.push_back(hit.opt_text(r, 1 + i));
          if (o.back() == plan.vals[i]) continue;
          plan.changed[i] = true;
          plan.cells.push_back({hit.i64(r, 0), pulled[i].a_pos, o.back()});
        }
        plan.rows.emplace_back(hit.i64(r, 0), std::move(o));
      }
      const auto c = static_cast<int64_t>(plan.rows.size());
      plan.updated = c;
      plan.added = c == 0 ? 1 : 0;
      if (plan.added) plan.changed.assign(np, true);
    }
  } else {
    drop.on = true;
    plan_rows(db, plan, rids, pulled, A, C, K, key_expr, staged, olds);
    if (plan.keys.empty()) return db.datasets[pos].info;  // only rows the other copy lacks
    if (!plan.writes.empty()) stage_texts(db, plan, np, false);
    if (plan.added > 0) stage_texts(db, plan, np, true);
  }

  // A cell of A is written only where its text changes: writing the same
  // text again would leave the table as it is.
  std::string sets;
  std::vector<size_t> written;  // A's columns some cell of which changes
  for (size_t i = 0; i < np; ++i) {
    if (!plan.changed[i]) continue;
    written.push_back(pulled[i].a_pos);
    sets += std::string(sets.empty() ? "" : ", ") + qident(pulled[i].a_col) + " = " +
            (plan.one ? std::string("?") : "l.v" + std::to_string(i));
  }
  // The undo step keeps the old texts of the cells this changes, NULL kept as
  // NULL, in a private file; dropped with the writer if the change fails.
  std::stable_sort(
      plan.cells.begin(), plan.cells.end(), [](const undo::Cell& x, const undo::Cell& y) { return x.col < y.col; });
  CellWriter kept(db.db_path);
  kept.add_cells(plan.cells);

  // The comparison follows an accept as it follows a take: the accepted rows
  // that differed or were only in B now hold B's values on A's side too.
  Follow follow;
  if (!settle) follow = follow_of(cmp.info.columns, pulled, key + " (A)", b_key, key_expr, rids);
  const bool a_changes = !plan.cells.empty() || plan.added > 0;
  if (!settle && !a_changes &&
      (follow.sets.empty() || db.c().query("SELECT count(*) FROM " + C + follow.where).i64(0, 0) == 0))
    return db.datasets[pos].info;

  Dataset& ad = db.datasets[pos];
  std::vector<int64_t> new_rids;
  const uint64_t audit_seq = db.audit_seq;
  db.c().exec("BEGIN TRANSACTION");
  try {
    if (plan.one) {
      std::vector<duck::Bind> setv;
      for (size_t i = 0; i < np; ++i)
        if (plan.changed[i]) setv.push_back(plan.vals[i]);
      if (!plan.rows.empty() && !sets.empty()) {
        if (plan.rows.size() <= kBoundRows) {
          db.c().query("UPDATE " + A + " SET " + sets + " WHERE __rid IN (" + rid_list(plan) + ")", setv);
        } else {
          setv.push_back(plan.k);
          db.c().query("UPDATE " + A + " SET " + sets + " WHERE CAST(" + K + " AS VARCHAR) = ?", setv);
        }
      }
    } else if (!plan.writes.empty()) {
      db.c().exec("UPDATE " + A + " SET " + sets + " FROM __accu l WHERE " + A + ".__rid = l.rid");
    }
    if (plan.added > 0) {
      auto top = db.c().query("SELECT coalesce(max(__rid), 0), coalesce(max(__ord), 0) FROM " + A);
      const int64_t mr = top.i64(0, 0);
      const double mo = top.f64(0, 1);
      if (plan.one) {
        std::vector<duck::Bind> row{plan.k};
        std::string marks;
        for (const auto& v : plan.vals) {
          row.push_back(v);
          marks += ", ?";
        }
        db.c().query("INSERT INTO " + A + " (__rid, __ord, " + K + cols + ") VALUES (" + std::to_string(mr + 1) + ", " +
                         plain_double(mo) + " + 1, ?" + marks + ")",
            row);
      } else {
        db.c().exec("INSERT INTO " + A + " (__rid, __ord, " + K + cols + ") SELECT " + std::to_string(mr) + " + n, " +
                    plain_double(mo) + " + n, k" + vals + " FROM __acca ORDER BY n");
      }
      for (int64_t i = 1; i <= plan.added; ++i) new_rids.push_back(mr + i);
    }
    if (settle) {
      // The comparison row now holds B's value on A's side too, and no
      // longer lists the field; a difference left with none is a match.
      const std::string listed = "|" + *field + "|";
      std::optional<std::string> diffs, status = plan.status;
      if (plan.diffs) diffs = replace_all(*plan.diffs, listed, "|");
      if (status && *status == "diff" && diffs && *diffs == "|") {
        status = "match";
        if (moved) *moved = std::pair<std::string, std::string>{"diff", "match"};
      }
      db.c().query("UPDATE " + C + " SET " + qident(*field + " (A)") + " = " + qident(*field + " (B)") +
                       ", __diffs = ?, __status = ? WHERE __rid = " + std::to_string(rids[0]),
          {diffs ? duck::Bind{*diffs} : duck::Bind{}, status ? duck::Bind{*status} : duck::Bind{}});
    }
    if (!follow.sets.empty()) db.c().exec("UPDATE " + C + " SET " + follow.sets + follow.where);
    // The entry goes in with the change: a change is never kept without it.
    // It lists the cells taken, so the log finds the values; a take of one
    // cell is placed on that cell, as a cell edit is.
    if (a_changes) {
      const bool one_cell = plan.cells.size() == 1 && plan.added == 0;
      audit_changes_in_transaction(db, pos, "Accepted changes from the other copy",
          std::to_string(plan.updated) + " row(s) updated, " + std::to_string(plan.added) + " added",
          taken_cells(plan, pulled, acols, key, new_rids),
          static_cast<uint64_t>(plan.cells.size()) + added_cells(plan, np),
          one_cell ? std::optional<int64_t>(plan.cells[0].rid) : std::nullopt,
          one_cell ? std::optional<size_t>(plan.cells[0].col) : std::nullopt);
    }
    db.c().exec("COMMIT");
  } catch (...) {
    try {
      db.c().exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    db.audit_seq = audit_seq;
    throw;
  }
  if (!follow.sets.empty()) {
    Dataset& c = db.datasets[cp];
    c.info.cmp->counts = status_counts(db.c(), c.tbl);
  }
  if (!a_changes) return db.datasets[pos].info;
  db.order_cache.erase(ad.tbl);
  {
    // The taken value is the user's own now, not a teammate's.
    std::vector<std::pair<int64_t, std::string>> marked;
    for (const auto& c : plan.cells)
      if (c.col < acols.size()) marked.emplace_back(c.rid, acols[c.col].name);
    forget_marks(db, ad.info.id, marked);
  }
  std::vector<UndoOp> steps;
  if (!plan.cells.empty()) steps.push_back(UndoOp{undo::FileCells{kept.finish()}});
  if (!new_rids.empty()) steps.push_back(UndoOp{undo::Inserted{new_rids}});
  db.record_step(pos, steps.size() == 1 ? std::move(steps[0]) : UndoOp{undo::Batch{std::move(steps)}});
  // Only written columns can change type.
  if (plan.added > 0) written.push_back(*key_pos);
  retype_changed(db, pos, written);
  db.refresh_rows(pos);
  worked_columns_after_accept(db, pos);
  return db.datasets[pos].info;
}

}  // namespace

DatasetInfo cmp_accept(
    DbInner& db, const std::string& id, const std::vector<int64_t>& rids, const std::optional<std::string>& field) {
  return accept_core(db, id, rids, field, false);
}

DatasetInfo cmp_take_cell(DbInner& db, const std::string& id, int64_t rid, const std::string& field) {
  Moved moved;
  accept_core(db, id, {rid}, field, true, &moved);
  Dataset& d = db.datasets[db.idx(id)];
  // The counts follow every change of the comparison's rows, so the take
  // moves them by its one row; they are counted again if they don't add up
  // to the rows, as a change made some other way would leave them.
  auto& counts = d.info.cmp->counts;
  int64_t sum = 0;
  for (const auto& c : counts) sum += c.count;
  if (sum != count_table(db.c(), d.tbl)) counts = status_counts(db.c(), d.tbl);
  else if (moved) move_status(counts, moved->first, moved->second);
  return d.info;
}

namespace {

const dispatch::Register r_accept{{.name = "cmp_accept_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<int64_t>>("rids")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const auto& rids = c.args.get<std::vector<int64_t>>("rids");
      return with_here(c, [&](DbInner& db) { return Json(cmp_accept(db, id, rids, std::nullopt)); });
    }}};

const dispatch::Register r_take{{.name = "cmp_take_cell",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<int64_t>("rid"), dispatch::arg<std::string>("field")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const int64_t rid = c.args.get<int64_t>("rid");
      const auto& field = c.args.get<std::string>("field");
      return with_here(c, [&](DbInner& db) { return Json(cmp_take_cell(db, id, rid, field)); });
    }}};

}  // namespace

}  // namespace db
