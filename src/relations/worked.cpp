// Rollup and derived columns: applying a definition as one UPDATE that writes
// only the cells whose value changes, the overwrite check, and their commands.
#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "db/undo_op.hpp"
#include "db/whole_change.hpp"
#include "dispatch/command.hpp"
#include "relations/bindings.hpp"
#include "relations/hooks.hpp"
#include "relations/relations_impl.hpp"
#include "store/workspace_call.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Above this many changed cells the old values are kept as a table copy instead.
constexpr int64_t kCellStepMax = 10000;

size_t col_pos(const Dataset& d, const std::string& c) {
  for (size_t i = 0; i < d.info.columns.size(); ++i)
    if (d.info.columns[i].name == c) return i;
  return d.info.columns.size();
}

// Writes the new values of `__rel_new(rid, old, v)` into the column, keeping
// the old ones as one undo step; no changed cell, no write and no step.
int64_t write_changes(DbInner& db, Dataset& d, const std::string& column, bool undo_step) {
  int64_t n = db.conn->query("SELECT count(*) FROM __rel_new").i64(0, 0);
  if (n > 0) {
    size_t pos = pos_of(db, &d);
    if (undo_step) {
      if (n <= kCellStepMax) {
        auto r = db.conn->query("SELECT rid, old FROM __rel_new ORDER BY rid");
        std::vector<undo::Cell> cells;
        size_t col = col_pos(d, column);
        cells.reserve(r.rows());
        for (size_t i = 0; i < r.rows(); ++i) cells.push_back({r.i64(i, 0), col, r.opt_text(i, 1)});
        db.record_cells(pos, std::move(cells));
      } else {
        db.snapshot(pos);
      }
    }
    db.conn->exec("UPDATE " + qident(d.tbl) + " AS tgt SET " + qident(column) +
                  " = n.v FROM __rel_new AS n WHERE tgt.__rid = n.rid");
  }
  db.conn->exec("DROP TABLE IF EXISTS __rel_new");
  return n;
}

void stage(DbInner& db, const Dataset& d, const std::string& column, const std::string& value_sql,
    const std::vector<duck::Bind>& binds = {}) {
  db.conn->query("CREATE OR REPLACE TEMP TABLE __rel_new AS SELECT rid, old, v FROM (SELECT tgt.__rid AS rid, tgt." +
                     qident(column) + " AS old, " + value_sql + " AS v FROM " + qident(d.tbl) +
                     " AS tgt) WHERE old IS DISTINCT FROM v",
      binds);
}

// A cell read as a figure the way the worked-out column dialog previews it:
// "$", "," and white space dropped, then a finite number; NULL when it doesn't
// read. A plain number skips the regex; any text holding an "n" is inf or nan
// at best, which the page counts as unreadable too.
std::string figure_sql(const std::string& col) {
  const std::string t = "CAST(" + col + " AS VARCHAR)";
  return "(CASE WHEN contains(" + t + ", 'n') OR contains(" + t + ", 'N') THEN NULL ELSE COALESCE(TRY_CAST(" + t +
         " AS DOUBLE), TRY_CAST(regexp_replace(" + t + ", '[$,\\s\\v\\p{Z}\\x{FEFF}]', '', 'g') AS DOUBLE)) END)";
}

// The columns whose field is money, as (table, column), read from the stored field setting: such
// columns are worked out in exact cents. Unreadable settings count as none.
using MoneyColumns = std::set<std::pair<std::string, std::string>>;
MoneyColumns money_columns(DbInner& db) {
  MoneyColumns out;
  try {
    const auto text = db.get_kv("fields");
    if (!text) return out;
    const Json j = kelvra::parse_strict(*text);
    for (const auto& d : j.value("defs", Json::array()))
      if (d.value("kind", "") == "money") out.insert({d.value("table", ""), d.value("column", "")});
  } catch (const std::exception&) {
  }
  return out;
}

// Micro-units to the cents of the money writer: scale 10^4, or 10^10 for a product of two readings.
std::string cents_of_micros(const std::string& micros, const char* scale = "10000") {
  return round_div_sql(micros, scale);
}

}  // namespace

size_t pos_of(const DbInner& db, const Dataset* d) { return static_cast<size_t>(d - db.datasets.data()); }

std::string q(const std::string& s) { return "\u201c" + s + "\u201d"; }

namespace {

// One rollup as SQL: its aggregate over the source rows (alias s) of one key,
// row conditions as FILTER, and what a key without source rows gets.
struct RollupPlan {
  const Rollup* r = nullptr;
  Dataset* tgt = nullptr;
  Dataset* src = nullptr;
  std::string key;
  std::string agg;
  std::string empty;
  std::vector<duck::Bind> binds;
  // Turns the aggregate's value into the cell's text, outside the grouping, so the row
  // conditions and their binds appear once however often the value is named.
  std::function<std::string(const std::string&)> finish;
};

RollupPlan plan_rollup(DbInner& db, const Rollup& r, const MoneyColumns& money_cols) {
  RollupPlan p;
  p.r = &r;
  p.tgt = find_table(db, r.table);
  if (!p.tgt) throw UserError(q(r.table) + " isn't open.");
  p.src = find_table(db, r.from_table);
  if (!p.src) throw UserError(q(r.from_table) + " isn't open.");
  auto key = db.identifying_column(r.table);
  if (!key) throw UserError("Can't tell what identifies a record in " + q(r.table) + ".");
  p.key = *key;
  const Dataset& src = *p.src;
  if (!has_column(*p.tgt, r.column) || !has_column(src, r.via_column))
    throw UserError("That rollup points at a column that's gone.");
  std::string cond;
  if (!kelvra::trim_white(r.skip_column).empty()) {
    if (!has_column(src, r.skip_column))
      throw UserError(q(r.from_table) + " has no column called " + q(r.skip_column) +
                      ", so what to leave out of this total can't be worked out.");
    cond = "lower(trim(COALESCE(CAST(s." + qident(r.skip_column) + " AS VARCHAR), ''))) <> " +
           sql_str(kelvra::lower_text(kelvra::trimmed(r.skip_value)));
  }
  Frag filt = conds_sql(src.info.columns, r.filters, "s");
  if (!filt.empty()) cond += (cond.empty() ? "" : " AND ") + filt.sql;
  p.binds = std::move(filt.binds);
  const std::string f = cond.empty() ? "" : " FILTER (WHERE " + cond + ")";
  auto num = [](const std::string& c) { return figure_sql("s." + qident(c)); };
  std::string& agg = p.agg;
  p.empty = "0";
  bool round = true;
  // Money is added in exact cents and written as money, never as a float's text.
  const bool money = r.op != "count" && r.op != "latest" && money_cols.count({r.table, r.column}) != 0;
  auto micros = [](const std::string& c) { return figure_micros_sql("s." + qident(c)); };
  if (money) {
    if (r.op == "product" ? !has_column(src, r.field) || !has_column(src, r.field2) : !has_column(src, r.field))
      throw UserError(q(r.field) + " isn't a column on " + r.from_table + ".");
    const std::string m = micros(r.field);
    p.empty = "'0.00'";
    p.finish = [](const std::string& a) { return cents_text_sql(cents_of_micros(a)); };
    if (r.op == "sum") agg = "SUM(" + m + ")" + f;
    else if (r.op == "min") agg = "MIN(" + m + ")" + f;
    else if (r.op == "max") agg = "MAX(" + m + ")" + f;
    else if (r.op == "avg") {
      // The sum and the count as one value: the conditions' binds go in once for each.
      agg = "list_value(SUM(" + m + ")" + f + ", COUNT(" + m + ")" + f + ")";
      const std::vector<duck::Bind> once = p.binds;
      p.binds.insert(p.binds.end(), once.begin(), once.end());
      p.finish = [](const std::string& a) { return cents_text_sql(round_div_sql(a + "[1]", a + "[2] * 10000")); };
      p.empty = "''";
    } else if (r.op == "product") {  // each line to the cent first, as the line itself shows
      agg = "SUM(" + cents_of_micros(m + " * " + micros(r.field2), "10000000000") + ")" + f;
      p.finish = [](const std::string& a) { return cents_text_sql(a); };
    } else {
      throw UserError("Don't know how to work out " + q(r.op) + ".");
    }
    return p;
  }
  if (r.op == "count") {
    agg = "COUNT(*)" + f;
  } else if (r.op == "sum" || r.op == "min" || r.op == "max" || r.op == "avg" || r.op == "latest") {
    if (!has_column(src, r.field)) throw UserError(q(r.field) + " isn't a column on " + r.from_table + ".");
    if (r.op == "sum") agg = "COALESCE(SUM(" + num(r.field) + ")" + f + ", 0)";
    if (r.op == "min") agg = "MIN(" + num(r.field) + ")" + f;
    if (r.op == "max") agg = "MAX(" + num(r.field) + ")" + f;
    if (r.op == "avg") agg = "CAST(ROUND(AVG(" + num(r.field) + ")" + f + ", 10) AS VARCHAR)";
    if (r.op == "latest") agg = "MAX(NULLIF(TRIM(CAST(s." + qident(r.field) + " AS VARCHAR)), ''))" + f;
    if (r.op == "avg" || r.op == "latest") {
      round = false;
      p.empty = "''";
    }
  } else if (r.op == "product") {
    if (!has_column(src, r.field) || !has_column(src, r.field2))
      throw UserError("That rollup multiplies a column that's gone.");
    // Rounded on the figure as written: a double's 0.575 is 0.57499…, so the cents are taken after six places.
    agg = "COALESCE(SUM(ROUND(ROUND(" + num(r.field) + " * " + num(r.field2) + " * 100, 6), 0) / 100)" + f + ", 0)";
  } else {
    throw UserError("Don't know how to work out " + q(r.op) + ".");
  }
  if (round) agg = "ROUND(" + agg + ", 10)";
  return p;
}

// "tgt.__rid AS rid, then for each plan i tgt.<column> AS o<i>, its new text
// AS v<i> FROM the target": the source is aggregated once per via column and
// joined to the target on its key, which reads the source once instead of
// once per target key. Plans share their target and source.
Frag rollup_values(const std::vector<RollupPlan>& plans) {
  const RollupPlan& first = plans.front();
  std::vector<std::string> vias;
  std::vector<size_t> via_of;
  for (const auto& p : plans) {
    auto it = std::find(vias.begin(), vias.end(), p.r->via_column);
    via_of.push_back(static_cast<size_t>(it - vias.begin()));
    if (it == vias.end()) vias.push_back(p.r->via_column);
  }
  Frag out;
  out.sql = "SELECT tgt.__rid AS rid";
  for (size_t i = 0; i < plans.size(); ++i) {
    std::string n = std::to_string(i);
    const std::string a = "j" + std::to_string(via_of[i]) + ".a" + n;
    out.sql += ", tgt." + qident(plans[i].r->column) + " AS o" + n + ", CAST(COALESCE(" +
               (plans[i].finish ? plans[i].finish(a) : a) + ", " + plans[i].empty + ") AS VARCHAR) AS v" + n;
  }
  out.sql += " FROM " + qident(first.tgt->tbl) + " AS tgt";
  for (size_t v = 0; v < vias.size(); ++v) {
    std::string j = "j" + std::to_string(v);
    out.sql += " LEFT JOIN (SELECT CAST(s." + qident(vias[v]) + " AS VARCHAR) AS k";
    for (size_t i = 0; i < plans.size(); ++i) {
      if (via_of[i] != v) continue;
      out.sql += ", " + plans[i].agg + " AS a" + std::to_string(i);
      out.binds.insert(out.binds.end(), plans[i].binds.begin(), plans[i].binds.end());
    }
    out.sql += " FROM " + qident(first.src->tbl) + " AS s GROUP BY 1) AS " + j + " ON " + j + ".k = CAST(tgt." +
               qident(first.key) + " AS VARCHAR)";
  }
  return out;
}

int64_t apply_plan(DbInner& db, const RollupPlan& p, bool undo_step = true) {
  Frag v = rollup_values({p});
  db.conn->query("CREATE OR REPLACE TEMP TABLE __rel_new AS SELECT rid, o0 AS old, v0 AS v FROM (" + v.sql +
                     ") WHERE o0 IS DISTINCT FROM v0",
      v.binds);
  return write_changes(db, *p.tgt, p.r->column, undo_step);
}

// Rollups into one table from one source, worked out in one statement; each
// still writes its own cells and undo step, in the given order.
int64_t apply_together(DbInner& db, const std::vector<RollupPlan>& plans) {
  Frag v = rollup_values(plans);
  std::string any, counts;
  for (size_t i = 0; i < plans.size(); ++i) {
    std::string n = std::to_string(i), d = "o" + n + " IS DISTINCT FROM v" + n;
    any += (i ? " OR " : "") + d;
    counts += (i ? ", " : "") + std::string("count(*) FILTER (WHERE ") + d + ")";
  }
  int64_t total = 0;
  try {
    db.conn->query("CREATE OR REPLACE TEMP TABLE __rel_all AS SELECT * FROM (" + v.sql + ") WHERE " + any, v.binds);
    auto c = db.conn->query("SELECT " + counts + " FROM __rel_all");
    for (size_t i = 0; i < plans.size(); ++i) {
      if (c.i64(0, i) == 0) continue;
      std::string n = std::to_string(i);
      try {
        db.conn->exec("CREATE OR REPLACE TEMP TABLE __rel_new AS SELECT rid, o" + n + " AS old, v" + n +
                      " AS v FROM __rel_all WHERE o" + n + " IS DISTINCT FROM v" + n);
        total += write_changes(db, *plans[i].tgt, plans[i].r->column, true);
      } catch (const std::exception&) {
      }
    }
  } catch (...) {
    db.conn->exec("DROP TABLE IF EXISTS __rel_all");
    throw;
  }
  db.conn->exec("DROP TABLE IF EXISTS __rel_all");
  return total;
}

}  // namespace

int64_t apply_rollup(DbInner& db, const Rollup& r, const MoneyColumns& money_cols) {
  return apply_plan(db, plan_rollup(db, r, money_cols));
}

int64_t apply_rollup(DbInner& db, const Rollup& r) { return apply_rollup(db, r, money_columns(db)); }

int64_t refresh_rollups_into(DbInner& db, const std::string& table) {
  int64_t total = 0;
  const MoneyColumns money_cols = money_columns(db);
  for (const auto& r : relationships(db).rollups) {
    if (r.table != table || r.broken) continue;
    try {
      total += apply_plan(db, plan_rollup(db, r, money_cols), false);
    } catch (const std::exception&) {
    }
  }
  return total;
}

int64_t apply_rollups_of(DbInner& db, const std::string& source, const std::vector<Rollup>& rollups) {
  const MoneyColumns money_cols = money_columns(db);
  auto one_by_one = [&](const std::vector<const Rollup*>& list) {
    int64_t n = 0;
    for (const Rollup* r : list) {
      try {
        n += apply_rollup(db, *r, money_cols);
      } catch (const std::exception&) {
      }
    }
    return n;
  };
  std::vector<const Rollup*> all;
  for (const auto& r : rollups) all.push_back(&r);
  // A rollup into its own source changes what the next ones read: keep the order.
  if (std::any_of(rollups.begin(), rollups.end(), [&](const Rollup& r) { return r.table == source; }))
    return one_by_one(all);
  std::vector<std::string> targets;
  for (const auto& r : rollups)
    if (std::find(targets.begin(), targets.end(), r.table) == targets.end()) targets.push_back(r.table);
  int64_t total = 0;
  for (const auto& t : targets) {
    std::vector<const Rollup*> group;
    std::vector<RollupPlan> plans;
    for (const auto& r : rollups) {
      if (r.table != t) continue;
      group.push_back(&r);
      try {
        plans.push_back(plan_rollup(db, r, money_cols));
      } catch (const std::exception&) {
      }
    }
    // Writing the key, or one column twice, makes the order matter too.
    bool together = plans.size() > 1;
    for (size_t i = 0; together && i < plans.size(); ++i) {
      together = plans[i].r->column != plans[i].key;
      for (size_t k = 0; together && k < i; ++k) together = plans[k].r->column != plans[i].r->column;
    }
    if (!together) {
      total += one_by_one(group);
      continue;
    }
    try {
      total += apply_together(db, plans);
    } catch (const std::exception&) {
      total += one_by_one(group);
    }
  }
  return total;
}

int64_t apply_derived(DbInner& db, const Derived& d) {
  Dataset* t = find_table(db, d.table);
  if (!t) throw UserError(q(d.table) + " isn't open.");
  if (!has_column(*t, d.column) || !has_column(*t, d.field) || !has_column(*t, d.field2))
    throw UserError("That worked-out column reads a column that's gone.");
  if (money_columns(db).count({d.table, d.column}) != 0) {
    // Exact cents, written as money: micro-units in, cents out, one rounding.
    auto operand = [](const std::string& c) { return "COALESCE(" + figure_micros_sql("tgt." + qident(c)) + ", 0)"; };
    const std::string a = operand(d.field), b = operand(d.field2);
    std::string cents;
    if (d.op == "sum") cents = cents_of_micros(a + " + " + b);
    else if (d.op == "difference") cents = cents_of_micros(a + " - " + b);
    else if (d.op == "product") cents = cents_of_micros(a + " * " + b, "10000000000");
    else if (d.op == "quotient") cents = round_div_sql(a + " * 100", b);
    else if (d.op == "percent_of") cents = cents_of_micros(a + " * " + b, "1000000000000");
    else throw UserError("Don't know how to work out " + q(d.op) + ".");
    stage(db, *t, d.column, "COALESCE(" + cents_text_sql(cents) + ", '')");
    return write_changes(db, *t, d.column, false);
  }
  auto operand = [](const std::string& c) { return "COALESCE(" + figure_sql("tgt." + qident(c)) + ", 0)"; };
  std::string a = operand(d.field), b = operand(d.field2), e;
  if (d.op == "sum") e = "(" + a + ") + (" + b + ")";
  else if (d.op == "difference") e = "(" + a + ") - (" + b + ")";
  else if (d.op == "product") e = "(" + a + ") * (" + b + ")";
  else if (d.op == "quotient") e = "(" + a + ") / NULLIF(" + figure_sql("tgt." + qident(d.field2)) + ", 0)";
  else if (d.op == "percent_of") e = "ROUND(ROUND((" + a + ") * (" + b + "), 6), 0) / 100.0";
  else throw UserError("Don't know how to work out " + q(d.op) + ".");
  stage(db, *t, d.column, "COALESCE(CAST(ROUND(" + e + ", 10) AS VARCHAR), '')");
  return write_changes(db, *t, d.column, false);
}

namespace {

struct RollupImpact {
  int64_t count = 0;
  std::vector<std::string> samples;
};

RollupImpact rollup_impact(DbInner& db, const Rollup& r, const Relationships& rel) {
  RollupImpact out;
  Dataset* t = find_table(db, r.table);
  if (!t || !has_column(*t, r.column)) return out;
  for (const auto& x : rel.rollups)
    if (x.table == r.table && x.column == r.column) return out;
  auto key = db.identifying_column(r.table);
  if (!key) return out;
  std::string c = qident(r.column);
  auto res =
      db.conn->query("SELECT CAST(" + qident(*key) + " AS VARCHAR), CAST(" + c + " AS VARCHAR) FROM " + qident(t->tbl) +
                     " WHERE " + c + " IS NOT NULL AND TRIM(CAST(" + c + " AS VARCHAR)) <> '' LIMIT 200");
  for (size_t i = 0; i < res.rows(); ++i) {
    if (res.is_null(i, 0) || res.is_null(i, 1)) continue;
    ++out.count;
    if (out.samples.size() < 3) out.samples.push_back(res.text(i, 0) + " (" + res.text(i, 1) + ")");
  }
  return out;
}

// Does the column hold any non-blank cell (a fill over it keeps a copy first)?
bool holds_data(DbInner& db, const Dataset& d, const std::string& column) {
  if (!has_column(d, column)) return false;
  return db.conn
             ->query("SELECT count(*) FROM (SELECT 1 FROM " + qident(d.tbl) + " WHERE coalesce(trim(" + qident(column) +
                     "), '') <> '' LIMIT 1)")
             .i64(0, 0) > 0;
}

// Is the table's last step the adding of just this column?
bool added_last(const Dataset& d, const std::string& column) {
  if (d.undo.empty()) return false;
  const auto* added = std::get_if<undo::AddedColumns>(&d.undo.back().step);
  return added && added->cols.size() == 1 && added->cols[0].name == column;
}

// A column added and then filled by its new rollup is one action, so one
// press of undo takes both back: the fill's step joins the adding in a batch.
void join_fill_with_adding(Dataset& d, const std::string& column) {
  if (d.undo.size() < 2 || added_last(d, column)) return;
  UndoOp fill = std::move(d.undo.back());
  d.undo.pop_back();
  if (!added_last(d, column)) {
    d.undo.push_back(std::move(fill));
    return;
  }
  UndoOp add = std::move(d.undo.back());
  d.undo.pop_back();
  std::vector<UndoOp> both;
  both.push_back(std::move(add));
  both.push_back(std::move(fill));
  d.undo.push_back(UndoOp{undo::Batch{std::move(both)}});
}

Json rollup_set(DbInner& db, const Rollup& r, bool force) {
  Relationships rel = relationships_for_change(db);
  if (!force) {
    auto imp = rollup_impact(db, r, rel);
    if (imp.count > 0) {
      std::string s;
      for (const auto& x : imp.samples) s += (s.empty() ? "" : ", ") + x;
      throw UserError("WOULD_REPLACE:" + std::to_string(imp.count) + ":" + s);
    }
  }
  auto it = std::find_if(rel.rollups.begin(), rel.rollups.end(),
      [&](const Rollup& x) { return x.table == r.table && x.column == r.column; });
  if (it != rel.rollups.end()) *it = r;
  else rel.rollups.push_back(r);
  // The definition and the values it gives land together.
  bool fresh = false;
  Dataset* t = nullptr;
  whole_change(db, [&] {
    save_relationships(db, rel);
    t = find_table(db, r.table);
    fresh = t && added_last(*t, r.column);
    apply_rollup(db, r);
  });
  if (fresh) join_fill_with_adding(*t, r.column);
  // What reads the filled table follows it, as after an edit of it.
  if (Dataset* filled = find_table(db, r.table)) rollups_after_change(db, pos_of(db, filled));
  return Json(relationships(db));
}

Json derived_set(DbInner& db, const Derived& d) {
  Relationships rel = relationships_for_change(db);
  auto it = std::find_if(rel.derived.begin(), rel.derived.end(),
      [&](const Derived& x) { return x.table == d.table && x.column == d.column; });
  if (it != rel.derived.end()) *it = d;
  else rel.derived.push_back(d);
  save_relationships(db, rel);
  if (Dataset* t = find_table(db, d.table); t && holds_data(db, *t, d.column)) db.snapshot(pos_of(db, t));
  apply_derived(db, d);
  if (Dataset* filled = find_table(db, d.table)) rollups_after_change(db, pos_of(db, filled));
  return Json(relationships(db));
}

void refuse_bound(DbInner& db, const std::string& table) {
  Bindings b = db.bindings();
  auto it = b.tables.find(table);
  if (it == b.tables.end()) return;
  std::string app = kelvra::trimmed(it->second.app);
  throw UserError(q(table) + " is a table " + (app.empty() ? std::string("a plugin") : app) +
                  " uses, and its worked-out columns are its own.");
}

const dispatch::Register r_rollup_set{{.name = "rollup_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Rollup>("rollup"), dispatch::opt<bool>("force")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return rollup_set(db, c.args.get<Rollup>("rollup"), c.args.get_or<bool>("force", false));
      });
    }}};

const dispatch::Register r_worked_rollup_set{{.name = "worked_rollup_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Rollup>("rollup")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& r = c.args.get<Rollup>("rollup");
      with_here(c, [&](DbInner& db) {
        refuse_bound(db, r.table);
        return Json();
      });
      if (r.op != "count" && r.op != "sum" && r.op != "min" && r.op != "max" && r.op != "avg")
        throw UserError("Don't know how to total " + q(r.op) + ".");
      return with_here(c, [&](DbInner& db) { return rollup_set(db, r, false); });
    }}};

const dispatch::Register r_rollup_remove{{.name = "rollup_remove",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& t = c.args.get<std::string>("table");
      const auto& col = c.args.get<std::string>("column");
      return with_here(c, [&](DbInner& db) {
        Relationships rel = relationships_for_change(db);
        std::erase_if(rel.rollups, [&](const Rollup& x) { return x.table == t && x.column == col; });
        save_relationships(db, rel);
        return Json(rel);
      });
    }}};

const dispatch::Register r_derived_set{{.name = "derived_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Derived>("derived")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return derived_set(db, c.args.get<Derived>("derived")); });
    }}};

const dispatch::Register r_worked_derived_set{{.name = "worked_derived_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Derived>("derived")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& d = c.args.get<Derived>("derived");
      with_here(c, [&](DbInner& db) {
        refuse_bound(db, d.table);
        return Json();
      });
      if (d.op != "sum" && d.op != "difference" && d.op != "product" && d.op != "quotient" && d.op != "percent_of")
        throw UserError("Don't know how to work out " + q(d.op) + ".");
      return with_here(c, [&](DbInner& db) { return derived_set(db, d); });
    }}};

const dispatch::Register r_worked_remove{{.name = "worked_remove",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& t = c.args.get<std::string>("table");
      const auto& col = c.args.get<std::string>("column");
      return with_here(c, [&](DbInner& db) {
        refuse_bound(db, t);
        Relationships rel = relationships_for_change(db);
        std::erase_if(rel.rollups, [&](const Rollup& x) { return x.table == t && x.column == col; });
        std::erase_if(rel.derived, [&](const Derived& x) { return x.table == t && x.column == col; });
        save_relationships(db, rel);
        return Json(rel);
      });
    }}};

}  // namespace

}  // namespace db
