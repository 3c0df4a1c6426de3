// Accepting the other copy's rows into A and taking single values across, each in one transaction.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

#include "compare/compare.hpp"
#include "compare/work.hpp"
#include "db/sql.hpp"
#include "editing/audit_txn.hpp"
#include "editing/column_types.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/ascii.hpp"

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
    db.c().exec("DROP TABLE IF EXISTS __acc; DROP TABLE IF EXISTS __accl; DROP TABLE IF EXISTS __acch;");
  } catch (const std::exception&) {
  }
}

// A column's type is decided by the table's first 50,000 rows. A LIMIT over
// the whole table starts a read of every row group at once, so on a large
// table the sample is read from the first row group alone: when that holds
// 50,000 rows they are the same rows. Otherwise (a small table, rows deleted
// near the top, a column named "rowid") nothing is answered.
std::optional<std::vector<std::string>> types_from_first_group(DbInner& db, size_t pos,
                                                               const std::vector<std::string>& cols) {
  const std::string& tbl = db.datasets[pos].tbl;
  for (const auto& c : db.datasets[pos].info.columns)
    if (kelvra::ascii_ieq(c.name, "rowid")) return std::nullopt;
  std::string counts, vals;
  for (size_t i = 0; i < cols.size(); ++i) {
    const std::string v = "v" + std::to_string(i);
    counts += ", count(*) FILTER (WHERE " + v + " IS NOT NULL AND " + v + " <> '' AND try_cast(" + v +
              " AS DOUBLE) IS NULL), count(*) FILTER (WHERE " + v + " IS NOT NULL AND " + v + " <> '')";
    vals += std::string(i ? ", " : "") + "CAST(" + qident(cols[i]) + " AS VARCHAR) AS " + v;
  }
  auto r = db.c().query("SELECT count(*)" + counts + " FROM (SELECT " + vals + " FROM " + qident(tbl) +
                        " WHERE rowid < 122880 LIMIT 50000)");
  if (r.rows() != 1 || r.i64(0, 0) < 50000) return std::nullopt;
  std::vector<std::string> out;
  for (size_t i = 0; i < cols.size(); ++i)
    out.push_back(r.i64(0, 1 + 2 * i) == 0 && r.i64(0, 2 + 2 * i) >= 1 ? "number" : "text");
  return out;
}

// The changed columns' types detected again, as after every edit, in one read.
void retype_changed(DbInner& db, size_t pos, std::vector<size_t> cols) {
  auto& d = db.datasets[pos];
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  std::vector<std::string> names;
  for (size_t c : cols) names.push_back(d.info.columns.at(c).name);
  std::optional<std::vector<std::string>> types;
  try {
    types = types_from_first_group(db, pos, names);
  } catch (const std::exception&) {
  }
  if (!types) return retype_columns(db, pos, std::move(cols));
  bool changed = false;
  for (size_t i = 0; i < cols.size(); ++i) {
    auto& col = d.info.columns[cols[i]];
    if ((*types)[i] == col.type) continue;
    col.type = (*types)[i];
    changed = true;
  }
  if (!changed) return;
  try {
    db.persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
}

// `also` runs inside the transaction after A is written (the take's own settling).
DatasetInfo accept_core(DbInner& db, const std::string& id, const std::vector<int64_t>& rids,
                        const std::optional<std::string>& field, const std::function<void()>& also) {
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
  std::string staged, picks, sets, cols, vals, olds, onames, poss;
  for (size_t i = 0; i < pulled.size(); ++i) {
    const std::string v = "v" + std::to_string(i), q = qident(pulled[i].a_col);
    staged += ", coalesce(CAST(" + qident(pulled[i].cmp_col) + " AS VARCHAR), '') AS " + v;
    picks += ", arg_max(" + v + ", n) AS " + v;
    sets += std::string(i ? ", " : "") + q + " = l." + v;
    cols += ", " + q;
    vals += ", " + v;
    olds += ", CAST(t." + q + " AS VARCHAR) AS o" + std::to_string(i);
    onames += std::string(i ? ", " : "") + "o" + std::to_string(i);
    poss += std::string(i ? ", " : "") + std::to_string(pulled[i].a_pos);
  }

  // The chosen rows, staged once; a later row of one key wins, as it would
  // written row by row.
  // One row (a take) is reached by its id; several through the rid set.
  std::string chosen = "__rid = " + std::to_string(rids[0]);
  if (rids.size() > 1) {
    db.fill_rid_set(rids);
    chosen = "__rid IN (SELECT rid FROM __ridset)";
  }
  struct Drop {
    DbInner& db;
    ~Drop() { drop_temps(db); }
  } drop{db};
  db.c().exec("CREATE OR REPLACE TEMP TABLE __acc AS SELECT row_number() OVER (ORDER BY __ord, __rid) AS n, coalesce(CAST(" +
              key_expr + " AS VARCHAR), '') AS k" + staged + " FROM " + C +
              " WHERE " + chosen);
  // A's rows holding a staged key, found by one read of A's key column; the
  // writes below reach them by row id. Rows whose key is blank are skipped,
  // counted nowhere.
  auto keys = db.c().query("SELECT DISTINCT k FROM __acc WHERE NOT regexp_full_match(k, '\\s*') LIMIT 2");
  if (keys.rows() == 1) {
    // One key (a take): a plain filter on A's key column, which the scan applies itself.
    db.c().exec("CREATE OR REPLACE TEMP TABLE __acch (rid BIGINT, k VARCHAR)");
    db.c().query("INSERT INTO __acch SELECT t.__rid, ? FROM " + A + " t WHERE CAST(t." + K + " AS VARCHAR) = ?",
                 {keys.text(0, 0), keys.text(0, 0)});
  } else {
    db.c().exec("CREATE OR REPLACE TEMP TABLE __acch AS SELECT t.__rid AS rid, l.k FROM " + A +
                " t JOIN (SELECT DISTINCT k FROM __acc WHERE NOT regexp_full_match(k, '\\s*')) l ON CAST(t." + K +
                " AS VARCHAR) = l.k");
  }
  db.c().exec("CREATE OR REPLACE TEMP TABLE __accl AS SELECT l.*, coalesce(c.c, 0) AS c FROM (SELECT k, count(*) AS m, "
              "min(n) AS first" + picks + " FROM __acc WHERE NOT regexp_full_match(k, '\\s*') GROUP BY k) l LEFT JOIN (SELECT k, "
              "count(*) AS c FROM __acch GROUP BY k) c ON c.k = l.k");
  auto tally = db.c().query("SELECT coalesce(sum(CASE WHEN c > 0 THEN m * c ELSE m - 1 END), 0), "
                            "count(*) FILTER (WHERE c = 0), (SELECT count(*) FROM __acc) FROM __accl");
  if (tally.i64(0, 2) == 0) throw UserError("Those rows are no longer in the comparison.");
  const int64_t updated = tally.i64(0, 0), added = tally.i64(0, 1);

  Dataset& ad = db.datasets[pos];
  const std::string side = ad.tbl + "_u" + std::to_string(++db.undo_seq);
  std::vector<int64_t> new_rids;
  const uint64_t audit_seq = db.audit_seq;
  db.c().exec("BEGIN TRANSACTION");
  try {
    // The undo step keeps only the cells this changes, NULL kept as NULL.
    db.c().exec("CREATE TABLE " + qident(side) + " (rid BIGINT, col UBIGINT, old VARCHAR)");
    db.c().exec("INSERT INTO " + qident(side) + " SELECT __r, unnest([" + poss + "])::UBIGINT, unnest([" + onames +
                "]) FROM (SELECT t.__rid AS __r" + olds + " FROM " + A + " t JOIN __acch h ON t.__rid = h.rid)");
    db.c().exec("UPDATE " + A + " SET " + sets + " FROM (SELECT h.rid" + vals + " FROM __acch h JOIN __accl USING (k)) l WHERE " +
                A + ".__rid = l.rid");
    if (added > 0) {
      auto top = db.c().query("SELECT coalesce(max(__rid), 0), coalesce(max(__ord), 0) FROM " + A);
      const int64_t mr = top.i64(0, 0);
      const double mo = top.f64(0, 1);
      db.c().exec("INSERT INTO " + A + " (__rid, __ord, " + K + cols + ") SELECT " + std::to_string(mr) +
                  " + row_number() OVER (ORDER BY first), " + plain_double(mo) +
                  " + row_number() OVER (ORDER BY first), k" + vals + " FROM __accl WHERE c = 0");
      for (int64_t i = 1; i <= added; ++i) new_rids.push_back(mr + i);
    }
    if (also) also();
    // The entry goes in with the change: a change is never kept without it.
    audit_in_transaction(db, pos, "Accepted changes from the other copy",
                         std::to_string(updated) + " row(s) updated, " + std::to_string(added) + " added");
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
  std::vector<size_t> changed_cols;
  for (const auto& p : pulled) changed_cols.push_back(p.a_pos);
  if (added > 0) changed_cols.push_back(*key_pos);
  retype_changed(db, pos, changed_cols);
  db.refresh_rows(pos);
  rollups_after_change(db, pos);
  return db.datasets[pos].info;
}

}  // namespace

DatasetInfo cmp_accept(DbInner& db, const std::string& id, const std::vector<int64_t>& rids,
                       const std::optional<std::string>& field) {
  return accept_core(db, id, rids, field, nullptr);
}

DatasetInfo cmp_take_cell(DbInner& db, const std::string& id, int64_t rid, const std::string& field) {
  std::string tbl;
  auto settle = [&] {
    tbl = db.datasets[db.idx(id)].tbl;
    // SET sees the row as it was, so the status reads the new list from the old one.
    auto st = db.c().prepare("UPDATE " + qident(tbl) + " SET " + qident(field + " (A)") + " = " +
                             qident(field + " (B)") + ", __diffs = replace(__diffs, ?, '|'), __status = CASE WHEN "
                             "__status = 'diff' AND replace(__diffs, ?, '|') = '|' THEN 'match' ELSE __status END "
                             "WHERE __rid = ?");
    const std::string listed = "|" + field + "|";
    st.bind_all({duck::Bind{listed}, duck::Bind{listed}, duck::Bind{rid}});
    st.run();
  };
  accept_core(db, id, {rid}, field, settle);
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
