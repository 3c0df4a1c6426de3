// Removing blank, incomplete and repeated rows with one selecting statement each, and the tidy scan.
#include "cleaning/rows.hpp"

#include "cleaning/common.hpp"
#include "cleaning/find_replace.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::Json;

namespace {

std::string blank_all(const std::vector<ColumnInfo>& cols, const char* none) {
  if (cols.empty()) return none;
  std::string out;
  for (const auto& c : cols) out += (out.empty() ? "" : " AND ") + ("coalesce(trim(" + qident(c.name) + "), '') = ''");
  return out;
}

std::vector<int64_t> ids_of(duck::Result r) {
  std::vector<int64_t> out;
  out.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i)
    if (!r.is_null(i, 0)) out.push_back(r.i64(i, 0));
  return out;
}

std::vector<std::string> names_of(const std::vector<ColumnInfo>& cols) {
  std::vector<std::string> out;
  for (const auto& c : cols) out.push_back(c.name);
  return out;
}

// Deletes the rows, keeps them for undo; answers them for the recovery bin.
std::vector<std::vector<std::string>> remove_rows(DbInner& db, size_t pos, const std::vector<int64_t>& rids) {
  const std::string tbl = db.datasets[pos].tbl;
  const std::vector<ColumnInfo> cols = db.datasets[pos].info.columns;
  auto rows = db.read_rows_full(tbl, cols, rids);
  db.delete_rids(tbl, rids);
  db.order_cache.erase(tbl);
  std::vector<std::vector<std::string>> values;
  values.reserve(rows.size());
  for (const auto& r : rows) {
    auto& v = values.emplace_back();
    for (const auto& cell : r.values) v.push_back(cell.value_or(""));
  }
  db.record_deleted(pos, cols, std::move(rows));
  db.refresh_rows(pos);
  return values;
}

// The rows that repeat an earlier row by the trimmed row key; the first in display order stays.
std::string dupes_sql(const Dataset& d) {
  const std::string key = row_key(d.info.columns), t = qident(d.tbl);
  return "SELECT __rid FROM " + t + " WHERE __rid NOT IN (SELECT arg_min(__rid, __ord) FROM " + t + " GROUP BY " +
         key + ")";
}

}  // namespace

std::string row_key(const std::vector<ColumnInfo>& cols) {
  std::string out;
  for (const auto& c : cols) out += (out.empty() ? "" : ", ") + ("trim(coalesce(CAST(" + qident(c.name) + " AS VARCHAR), ''))");
  return out;
}

DatasetInfo clear_blanks(DbInner& db, const std::string& id) {
  const size_t pos = db.idx(id);
  const Dataset& d = db.datasets[pos];
  auto rids = ids_of(db.c().query("SELECT __rid FROM " + qident(d.tbl) + " WHERE " + blank_all(d.info.columns, "1=1")));
  check_rows(db, pos, rids);
  if (rids.empty()) return d.info;
  remove_rows(db, pos, rids);
  db.audit_at(pos, "Removed blank rows", counted(rids.size(), "row"));
  rollups_after_change(db, pos);
  return db.datasets[pos].info;
}

DatasetInfo drop_missing(DbInner& db, const std::string& id, uint64_t col) {
  const size_t pos = db.idx(id);
  need_column(db.datasets[pos], col);
  const Dataset& d = db.datasets[pos];
  const std::string name = d.info.columns[col].name;
  auto rids = ids_of(db.c().query("SELECT __rid FROM " + qident(d.tbl) + " WHERE coalesce(trim(CAST(" + qident(name) +
                                  " AS VARCHAR)), '') = ''"));
  check_rows(db, pos, rids);
  if (rids.empty()) return d.info;
  auto values = remove_rows(db, pos, rids);
  const auto& info = db.datasets[pos].info;
  db.audit_at(pos, "Removed rows missing a value", counted(values.size(), "row") + " with no " + name);
  db.save_recovery("rows", "Recovered rows with no " + name + " \u00b7 " + info.name, names_of(info.columns), values);
  rollups_after_change(db, pos);
  return db.datasets[pos].info;
}

DatasetInfo dedupe(DbInner& db, const std::string& id) {
  const size_t pos = db.idx(id);
  const Dataset& d = db.datasets[pos];
  if (d.info.columns.empty()) return d.info;
  auto rids = ids_of(db.c().query(dupes_sql(d) + " ORDER BY __rid"));
  check_rows(db, pos, rids);
  if (rids.empty()) return d.info;
  auto values = remove_rows(db, pos, rids);
  const auto& info = db.datasets[pos].info;
  db.audit_at(pos, "Removed duplicate rows", counted(values.size(), "row"));
  db.save_recovery("rows", "Recovered duplicates \u00b7 " + info.name, names_of(info.columns), values);
  rollups_after_change(db, pos);
  return db.datasets[pos].info;
}

TidyScan tidy_scan(DbInner& db, const std::string& id, std::optional<uint64_t> col, uint64_t limit) {
  const size_t pos = db.idx(id);
  const Dataset& d = db.datasets[pos];
  const std::string t = qident(d.tbl);
  TidyScan s;
  const bool one_col = col && *col < d.info.columns.size();
  const std::string blank = one_col ? "coalesce(trim(" + qident(d.info.columns[*col].name) + "), '') = ''" : "FALSE";
  const std::string empty = blank_all(d.info.columns, "FALSE");
  // Counts and example lists share a scan where the lists are of a size the
  // engine keeps as a running top-n.
  const bool one_scan = limit > 0 && limit <= 100000;
  const std::string L = std::to_string(limit);
  if (one_scan) {
    auto r = db.c().query("SELECT count(*), count(*) FILTER (WHERE " + blank + "), count(*) FILTER (WHERE " + empty +
                          "), CAST(arg_min(__rid, __ord, " + L + ") FILTER (WHERE " + empty + ") AS VARCHAR) FROM " + t);
    s.rows = static_cast<uint64_t>(r.i64(0, 0));
    s.blank_cells = one_col ? static_cast<uint64_t>(r.i64(0, 1)) : 0;
    s.empty_rows = static_cast<uint64_t>(r.i64(0, 2));
    s.empty = ids_in_list(r.opt_text(0, 3));
  } else {
    s.rows = static_cast<uint64_t>(count_table(db.c(), d.tbl));
    if (one_col) s.blank_cells = static_cast<uint64_t>(count_table(db.c(), d.tbl, " WHERE " + blank));
    s.empty_rows = static_cast<uint64_t>(count_table(db.c(), d.tbl, " WHERE " + empty));
    s.empty = ids_of(db.c().query("SELECT __rid FROM " + t + " WHERE " + empty + " ORDER BY __ord LIMIT " + L));
  }
  TransformReq r;
  r.id = id;
  r.col = col;
  r.op = "trim";
  s.trim = preview_transform(db, r, limit);
  r.op = "squeeze";
  s.squeeze = preview_transform(db, r, limit);
  r.op = "caseMatch";
  s.case_ = preview_transform(db, r, limit);
  if (!d.info.columns.empty()) {
    const std::string cond = "__rid IN (" + dupes_sql(d) + ") AND NOT (" + empty + ")";
    if (one_scan) {
      auto q = db.c().query("SELECT count(*), CAST(arg_min(__rid, __ord, " + L + ") AS VARCHAR) FROM " + t + " WHERE " + cond);
      s.dupe_rows = static_cast<uint64_t>(q.i64(0, 0));
      s.dupes = ids_in_list(q.opt_text(0, 1));
    } else {
      s.dupe_rows = static_cast<uint64_t>(count_table(db.c(), d.tbl, " WHERE " + cond));
      s.dupes = ids_of(db.c().query("SELECT __rid FROM " + t + " WHERE " + cond + " ORDER BY __ord LIMIT " + L));
    }
  }
  return s;
}

namespace {

template <DatasetInfo (*Body)(DbInner&, const std::string&)>
dispatch::Command rows_command(const char* name) {
  return dispatch::Command{
      .name = name,
      .kind = dispatch::Kind::Sync,
      .params = {dispatch::arg<std::string>("id")},
      .inject = dispatch::kWindow | dispatch::kState,
      .label = true,
      .body = [](dispatch::Call& c) -> Json {
        const auto& id = c.args.get<std::string>("id");
        return with_here(c, [&](DbInner& db) { return Json(Body(db, id)); });
      }};
}

const dispatch::Register r_clear_blanks{rows_command<&clear_blanks>("clear_blanks")};
const dispatch::Register r_dedupe{rows_command<&dedupe>("dedupe")};

const dispatch::Register r_tidy_scan{{
    .name = "tidy_scan",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::opt<uint64_t>("col"), dispatch::opt<uint64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const auto col = c.args.opt<uint64_t>("col");
      const uint64_t limit = c.args.get_or<uint64_t>("limit", 2000);
      return with_here(c, [&](DbInner& db) { return Json(tidy_scan(db, id, col, limit)); });
    }}};

}  // namespace

}  // namespace db
