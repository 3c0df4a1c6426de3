// Accepting the other copy's rows into A and taking single values across, each in one transaction.
#include <algorithm>
#include <cstdio>

#include "compare/compare.hpp"
#include "compare/work.hpp"
#include "db/sql.hpp"
#include "editing/audit_txn.hpp"
#include "editing/column_types.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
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
    db.c().exec("DROP TABLE IF EXISTS __accl; DROP TABLE IF EXISTS __acch; DROP TABLE IF EXISTS __acco;");
  } catch (const std::exception&) {
  }
}

// A key the engine's `\s*` matches in full, which is skipped: RE2's \s.
bool blank_key(const std::string& k) { return k.find_first_not_of(" \t\n\f\r") == std::string::npos; }
const char* const kBlankSql = "trim(k, chr(9) || chr(10) || chr(12) || chr(13) || ' ') = ''";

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
  // Several: A's rows holding a staged key lie within these ids.
  int64_t lo = 0, hi = 0;
};

constexpr size_t kBoundRows = 64;  // A's rows of one key written with bound values

std::string rid_list(const Plan& p) {
  std::string out;
  for (const auto& r : p.rows) out += (out.empty() ? "" : ", ") + std::to_string(r.first);
  return out;
}

// `settle`: a take, whose comparison row is settled in the same transaction.
DatasetInfo accept_core(DbInner& db, const std::string& id, const std::vector<int64_t>& rids,
                        const std::optional<std::string>& field, bool settle) {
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
    throw UserError("This comparison is laid out inline, so individual values can't be pulled across. "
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
    key_expr = "coalesce(nullif(trim(CAST(" + qident(found) + " AS VARCHAR)), ''), CAST(" + qident(b_key) +
               " AS VARCHAR))";

  const std::string A = qident(db.datasets[pos].tbl), C = qident(cmp.tbl), K = qident(key);
  const size_t np = pulled.size();
  std::string staged, picks, olds, cols, vals;
  for (size_t i = 0; i < np; ++i) {
    const std::string v = "v" + std::to_string(i), q = qident(pulled[i].a_col);
    staged += ", coalesce(CAST(" + qident(pulled[i].cmp_col) + " AS VARCHAR), '') AS " + v;
    picks += ", arg_max(" + v + ", s) AS " + v;
    olds += ", CAST(t." + q + " AS VARCHAR) AS o" + std::to_string(i);
    cols += ", " + q;
    vals += ", " + v;
  }
  // A cell of A is written only where its text changes: writing the same
  // text again would leave the table as it is.
  auto differs = [](size_t i) { return "o" + std::to_string(i) + " IS DISTINCT FROM v" + std::to_string(i); };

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
                                (settle ? ", __status, __diffs" : "") + " FROM " + C + " WHERE __rid = " +
                                std::to_string(rids[0]),
                            {});
    if (row.rows() == 0) throw UserError("Those rows are no longer in the comparison.");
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
          if (o.back() != plan.vals[i]) plan.changed[i] = true;
        }
        plan.rows.emplace_back(hit.i64(r, 0), std::move(o));
      }
      const auto c = static_cast<int64_t>(plan.rows.size());
      plan.updated = c;
      plan.added = c == 0 ? 1 : 0;
      if (plan.added) plan.changed.assign(np, true);
    }
  } else {
    // The chosen rows, grouped by key as they are read: a later row (in the
    // comparison's order) of one key wins, as it would written row by row.
    // The id range lets the scan skip the row groups holding none of them.
    db.fill_rid_set(rids);
    const auto [lo, hi] = std::minmax_element(rids.begin(), rids.end());
    drop.on = true;
    db.c().exec("CREATE OR REPLACE TEMP TABLE __accl AS SELECT *, " + std::string(kBlankSql) +
                " AS blank FROM (SELECT k, count(*) AS m, min(s) AS first" + picks + " FROM (SELECT coalesce(CAST(" +
                key_expr + " AS VARCHAR), '') AS k, {'n': __ord IS NULL, 'o': __ord, 'r': __rid} AS s" + staged + " FROM " +
                C + " WHERE __rid BETWEEN " + std::to_string(*lo) + " AND " + std::to_string(*hi) +
                " AND __rid IN (SELECT rid FROM __ridset)) GROUP BY k)");
    // A's rows holding a staged key, found by one read of A's key column; the
    // writes below reach them by row id. Rows whose key is blank are skipped,
    // counted nowhere.
    db.c().exec("CREATE OR REPLACE TEMP TABLE __acch AS SELECT t.__rid AS rid, l.k FROM " + A +
                " t JOIN (SELECT k FROM __accl WHERE NOT blank) l ON CAST(t." + K + " AS VARCHAR) = l.k");
    auto span = db.c().query("SELECT coalesce(min(rid), 0), coalesce(max(rid), -1) FROM __acch");
    plan.lo = span.i64(0, 0);
    plan.hi = span.i64(0, 1);
    // A's old texts of those rows, which the undo step keeps where they change.
    db.c().exec("CREATE OR REPLACE TEMP TABLE __acco AS SELECT h.rid, h.k" + olds + " FROM " + A +
                " t JOIN __acch h ON t.__rid = h.rid WHERE t.__rid BETWEEN " + std::to_string(plan.lo) + " AND " +
                std::to_string(plan.hi));
    std::string any;
    for (size_t i = 0; i < np; ++i) any += ", count(*) FILTER (WHERE " + differs(i) + ")";
    // Per key: m staged rows update each of A's c rows, or the last is added.
    auto tally = db.c().query(
        "SELECT * FROM (SELECT coalesce(sum(CASE WHEN c > 0 THEN m * c ELSE m - 1 END) FILTER (WHERE NOT blank), 0), "
        "count(*) FILTER (WHERE NOT blank AND c = 0), coalesce(sum(m), 0) FROM (SELECT l.m, l.blank, coalesce(h.c, 0) AS c "
        "FROM __accl l LEFT JOIN (SELECT k, count(*) AS c FROM __acch GROUP BY k) h USING (k))), (SELECT 0" + any +
        " FROM __acco JOIN __accl USING (k))");
    if (tally.i64(0, 2) == 0) throw UserError("Those rows are no longer in the comparison.");
    plan.updated = tally.i64(0, 0);
    plan.added = tally.i64(0, 1);
    for (size_t i = 0; i < np; ++i) plan.changed[i] = tally.i64(0, 4 + i) > 0;
    if (plan.added > 0) plan.changed.assign(np, true);
  }

  std::string sets, set_any;
  std::vector<size_t> written;  // A's columns some cell of which changes
  for (size_t i = 0; i < np; ++i) {
    if (!plan.changed[i]) continue;
    written.push_back(pulled[i].a_pos);
    sets += std::string(sets.empty() ? "" : ", ") + qident(pulled[i].a_col) + " = " +
            (plan.one ? std::string("?") : "l.v" + std::to_string(i));
    set_any += std::string(set_any.empty() ? "" : " OR ") + differs(i);
  }

  Dataset& ad = db.datasets[pos];
  const std::string side = ad.tbl + "_u" + std::to_string(++db.undo_seq);
  std::vector<int64_t> new_rids;
  const uint64_t audit_seq = db.audit_seq;
  db.c().exec("BEGIN TRANSACTION");
  try {
    // The undo step keeps only the cells this changes, NULL kept as NULL.
    if (plan.one) {
      db.c().exec("CREATE TABLE " + qident(side) + " (rid BIGINT, col UBIGINT, old VARCHAR)");
      std::vector<duck::Bind> cells, setv;
      std::string tuples;
      for (const auto& [rid, o] : plan.rows)
        for (size_t i = 0; i < np; ++i) {
          if (o[i] == plan.vals[i]) continue;
          tuples += std::string(tuples.empty() ? "" : ", ") + "(?, ?, ?)";
          cells.push_back(rid);
          cells.push_back(static_cast<int64_t>(pulled[i].a_pos));
          cells.push_back(o[i] ? duck::Bind{*o[i]} : duck::Bind{});
        }
      for (size_t i = 0; i < np; ++i)
        if (plan.changed[i]) setv.push_back(plan.vals[i]);
      if (!plan.rows.empty() && !sets.empty()) {
        if (plan.rows.size() <= kBoundRows) {
          db.c().query("INSERT INTO " + qident(side) + " VALUES " + tuples, cells);
          db.c().query("UPDATE " + A + " SET " + sets + " WHERE __rid IN (" + rid_list(plan) + ")", setv);
        } else {
          std::string poss, onames, ch;
          for (size_t i = 0; i < np; ++i) {
            poss += std::string(i ? ", " : "") + std::to_string(pulled[i].a_pos);
            onames += std::string(i ? ", " : "") + "CAST(" + qident(pulled[i].a_col) + " AS VARCHAR)";
            ch += std::string(i ? ", " : "") + "CAST(" + qident(pulled[i].a_col) + " AS VARCHAR) IS DISTINCT FROM ?";
          }
          std::vector<duck::Bind> vb(plan.vals.begin(), plan.vals.end());
          vb.push_back(plan.k);
          db.c().query("INSERT INTO " + qident(side) + " SELECT rid, col, old FROM (SELECT __rid AS rid, unnest([" + poss +
                           "])::UBIGINT AS col, unnest([" + onames + "]) AS old, unnest([" + ch + "]) AS ch FROM " + A +
                           " WHERE CAST(" + K + " AS VARCHAR) = ?) WHERE ch",
                       vb);
          setv.push_back(plan.k);
          db.c().query("UPDATE " + A + " SET " + sets + " WHERE CAST(" + K + " AS VARCHAR) = ?", setv);
        }
      }
    } else {
      std::string poss, onames, chs;
      for (size_t i = 0; i < np; ++i) {
        poss += std::string(i ? ", " : "") + std::to_string(pulled[i].a_pos);
        onames += std::string(i ? ", " : "") + "o" + std::to_string(i);
        chs += std::string(i ? ", " : "") + differs(i);
      }
      db.c().exec("CREATE TABLE " + qident(side) + " AS SELECT rid, col, old FROM (SELECT CAST(rid AS BIGINT) AS rid, unnest([" +
                  poss + "])::UBIGINT AS col, unnest([" + onames + "])::VARCHAR AS old, unnest([" + chs +
                  "]) AS ch FROM __acco JOIN __accl USING (k)) WHERE ch");
      if (!sets.empty())
        db.c().exec("UPDATE " + A + " SET " + sets + " FROM (SELECT rid" + vals + " FROM __acco JOIN __accl USING (k) WHERE " +
                    set_any + ") l WHERE " + A + ".__rid = l.rid AND " + A + ".__rid BETWEEN " + std::to_string(plan.lo) +
                    " AND " + std::to_string(plan.hi));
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
        db.c().exec("INSERT INTO " + A + " (__rid, __ord, " + K + cols + ") SELECT " + std::to_string(mr) +
                    " + row_number() OVER (ORDER BY first), " + plain_double(mo) +
                    " + row_number() OVER (ORDER BY first), k" + vals +
                    " FROM __accl l WHERE NOT blank AND NOT EXISTS (SELECT 1 FROM __acch h WHERE h.k = l.k)");
      }
      for (int64_t i = 1; i <= plan.added; ++i) new_rids.push_back(mr + i);
    }
    if (settle) {
      // The comparison row now holds B's value on A's side too, and no
      // longer lists the field; a difference left with none is a match.
      const std::string listed = "|" + *field + "|";
      std::optional<std::string> diffs, status = plan.status;
      if (plan.diffs) diffs = replace_all(*plan.diffs, listed, "|");
      if (status && *status == "diff" && diffs && *diffs == "|") status = "match";
      db.c().query("UPDATE " + C + " SET " + qident(*field + " (A)") + " = " + qident(*field + " (B)") +
                       ", __diffs = ?, __status = ? WHERE __rid = " + std::to_string(rids[0]),
                   {diffs ? duck::Bind{*diffs} : duck::Bind{}, status ? duck::Bind{*status} : duck::Bind{}});
    }
    // The entry goes in with the change: a change is never kept without it.
    audit_in_transaction(db, pos, "Accepted changes from the other copy",
                         std::to_string(plan.updated) + " row(s) updated, " + std::to_string(plan.added) + " added");
    db.c().exec("COMMIT");
  } catch (...) {
    try {
      db.c().exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    db.audit_seq = audit_seq;
    throw;
  }
  db.order_cache.erase(ad.tbl);
  std::vector<UndoOp> steps;
  steps.push_back(UndoOp{undo::SideCells{side}});
  if (!new_rids.empty()) steps.push_back(UndoOp{undo::Inserted{new_rids}});
  db.record_step(pos, steps.size() == 1 ? std::move(steps[0]) : UndoOp{undo::Batch{std::move(steps)}});
  // Only written columns can change type.
  if (plan.added > 0) written.push_back(*key_pos);
  retype_changed(db, pos, written);
  db.refresh_rows(pos);
  rollups_after_change(db, pos);
  return db.datasets[pos].info;
}

}  // namespace

DatasetInfo cmp_accept(DbInner& db, const std::string& id, const std::vector<int64_t>& rids,
                       const std::optional<std::string>& field) {
  return accept_core(db, id, rids, field, false);
}

DatasetInfo cmp_take_cell(DbInner& db, const std::string& id, int64_t rid, const std::string& field) {
  accept_core(db, id, {rid}, field, true);
  Dataset& d = db.datasets[db.idx(id)];
  d.info.cmp->counts = status_counts(db, d.tbl);
  return d.info;
}

namespace {

const dispatch::Register r_accept{{
    .name = "cmp_accept_rows",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<int64_t>>("rids")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const auto& rids = c.args.get<std::vector<int64_t>>("rids");
      return with_here(c, [&](DbInner& db) { return Json(cmp_accept(db, id, rids, std::nullopt)); });
    }}};

const dispatch::Register r_take{{
    .name = "cmp_take_cell",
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
