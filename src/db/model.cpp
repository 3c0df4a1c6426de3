// The table records' field lists, and a physical table's columns and row count.
#include "db/model.hpp"

#include <algorithm>

#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "util/ascii.hpp"
#include "util/json_record.hpp"

namespace db {

template <class V>
void fields(V& v, ColumnInfo& c) {
  v.req("name", c.name);
  v.req("type", c.type);
  v.opt("tag", c.tag);
}
KELVRA_JSON_RECORD(ColumnInfo)

template <class V>
void fields(V& v, GroupHead& g) {
  v.req("key", g.key);
  v.req("count", g.count);
  v.req("folded", g.folded);
  v.req("sums", g.sums);
}
KELVRA_JSON_RECORD(GroupHead)

template <class V>
void fields(V& v, Segment& s) {
  v.req("id", s.id);
  v.req("ord", s.ord);
  v.req("label", s.label);
  v.req("color", s.color);
  v.omit("group", s.group);
}
KELVRA_JSON_RECORD(Segment)

template <class V>
void fields(V& v, StatusCount& s) {
  v.req("status", s.status);
  v.req("count", s.count);
}
KELVRA_JSON_RECORD(StatusCount)

template <class V>
void fields(V& v, CmpMeta& m) {
  v.req("key", m.key);
  v.req("counts", m.counts);
  v.req("clean", m.clean);
  v.opt("src_a", m.src_a);
  v.opt("src_b", m.src_b);
}
KELVRA_JSON_RECORD(CmpMeta)

template <class V>
void fields(V& v, TotalLine& t) {
  v.req("label", t.label);
  v.req("value", t.value);
}
KELVRA_JSON_RECORD(TotalLine)

template <class V>
void fields(V& v, Template& t) {
  v.req("kind", t.kind);
  v.opt("tax_state", t.tax_state);
  v.opt("tax_rate", t.tax_rate);
  v.opt("has_tax", t.has_tax);
  v.opt("totals", t.totals);
}
KELVRA_JSON_RECORD(Template)

template <class V>
void fields(V& v, DatasetInfo& d) {
  v.req("id", d.id);
  v.req("name", d.name);
  v.req("columns", d.columns);
  v.req("rows", d.rows);
  v.out("version", d.version());
  v.req("segments", d.segments);
  v.req("kind", d.kind);
  v.opt("cmp", d.cmp);
  v.req("first_row_is_header", d.first_row_is_header);
  v.opt("template", d.template_);
}
KELVRA_JSON_RECORD(DatasetInfo)

void collect_backups(const UndoOp& op, std::vector<std::string>& out) {
  if (auto s = std::get_if<undo::Snapshot>(&op.step)) {
    out.push_back(s->backup);
  } else if (auto b = std::get_if<undo::Batch>(&op.step)) {
    for (const auto& inner : b->steps) collect_backups(inner, out);
  }
}

// ---- physical tables ------------------------------------------------------

std::string detect_type(duck::Connection& c, const std::string& tbl, const std::string& col) {
  return detect_types(c, tbl, {col}).at(0);
}

namespace {

constexpr int64_t kSample = 50000;       // the rows a column's type is decided by
constexpr int64_t kFirstVector = 2048;   // rows whose position is surely inside the sample
constexpr int64_t kFirstGroup = 122880;  // the engine's row group

// Columns checked per query: one SELECT over thousands of counts costs the
// engine far more than its share, so wide tables go in batches.
constexpr size_t kBatch = 64;

// Per column of `which`: the sample's non-blank values that don't read as a
// number, and all its non-blank values; with the sample's row count. Batches
// of columns, each its own query over the same rows.
struct Counts {
  int64_t rows = 0;
  std::vector<int64_t> not_number, filled;
  bool number(size_t i) const { return not_number[i] == 0 && filled[i] >= 1; }
};

Counts type_counts(duck::Connection& c, const std::vector<std::string>& cols, const std::vector<size_t>& which,
    const std::string& tbl, const std::string& where) {
  Counts out;
  out.not_number.assign(which.size(), 0);
  out.filled.assign(which.size(), 0);
  for (size_t from = 0; from < which.size() || from == 0; from += kBatch) {
    const size_t to = std::min(which.size(), from + kBatch);
    std::string counts, vals;
    for (size_t i = from; i < to; ++i) {
      const std::string v = "v" + std::to_string(i - from);
      // Plain counts, not FILTER clauses: the engine's cost for filtered
      // aggregates grows faster than their number. A value that reads as a
      // number is never blank, so the non-numbers are the filled less those.
      counts += ", count(try_cast(" + v + " AS DOUBLE)), count(NULLIF(" + v + ", ''))";
      vals += std::string(i > from ? ", " : "") + "CAST(" + qident(cols[which[i]]) + " AS VARCHAR) AS " + v;
    }
    if (vals.empty()) vals = "1";
    auto r = c.query("SELECT count(*)" + counts + " FROM (SELECT " + vals + " FROM " + qident(tbl) + where + ")");
    if (r.rows() != 1) throw duck::Error("type counts of " + tbl + " gave no row");
    out.rows = r.i64(0, 0);
    for (size_t i = from; i < to; ++i) {
      out.filled[i] = r.i64(0, 2 + 2 * (i - from));
      out.not_number[i] = out.filled[i] - r.i64(0, 1 + 2 * (i - from));
    }
    if (to == which.size()) break;
  }
  return out;
}

std::vector<size_t> every(size_t n) {
  std::vector<size_t> all(n);
  for (size_t i = 0; i < n; ++i) all[i] = i;
  return all;
}

// The plain read: a LIMIT over the whole table.
std::vector<std::string> detect_types_plain(
    duck::Connection& c, const std::string& tbl, const std::vector<std::string>& cols) {
  std::vector<std::string> out;
  if (cols.empty()) return out;
  const Counts n = type_counts(c, cols, every(cols.size()), tbl, " LIMIT " + std::to_string(kSample));
  for (size_t i = 0; i < cols.size(); ++i) out.push_back(n.number(i) ? "number" : "text");
  return out;
}

// The sample is the first rows in storage order, which is row id order, but
// a LIMIT over the whole table reads every row group at once. So:
// - a row whose id is below N has fewer than N rows before it, so the first
//   vector's rows are in the sample: a value there that isn't a number
//   settles the column as text;
// - the first row group holding the whole sample (or the whole table) gives
//   the same rows as the plain read.
// Nothing is answered when a user column called "rowid" hides the row id,
// for a view (no row ids), or when the sample reaches past the first group.
std::optional<std::vector<std::string>> detect_types_by_position(
    duck::Connection& c, const std::string& tbl, const std::vector<std::string>& cols) {
  try {
    auto names = c.query("SELECT * FROM " + qident(tbl) + " LIMIT 0");
    for (size_t i = 0; i < names.cols(); ++i)
      if (kelvra::ascii_ieq(names.name(i), "rowid")) return std::nullopt;
    std::vector<std::string> out(cols.size());
    std::vector<size_t> open;
    auto head = type_counts(c, cols, every(cols.size()), tbl, " WHERE rowid < " + std::to_string(kFirstVector));
    for (size_t i = 0; i < cols.size(); ++i) {
      if (head.not_number[i] > 0) out[i] = "text";
      else open.push_back(i);
    }
    if (open.empty()) return out;
    auto group = type_counts(
        c, cols, open, tbl, " WHERE rowid < " + std::to_string(kFirstGroup) + " LIMIT " + std::to_string(kSample));
    if (group.rows < kSample) {
      // Short of a whole sample: the same rows only when there are no others.
      auto beyond = c.query("SELECT count(*) FROM (SELECT 1 FROM " + qident(tbl) +
                            " WHERE rowid >= " + std::to_string(kFirstGroup) + " LIMIT 1)");
      if (beyond.i64(0, 0) != 0) return std::nullopt;
    }
    for (size_t i = 0; i < open.size(); ++i) out[open[i]] = group.number(i) ? "number" : "text";
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> detect_types(
    duck::Connection& c, const std::string& tbl, const std::vector<std::string>& cols) {
  if (cols.empty()) return {};
  if (auto fast = detect_types_by_position(c, tbl, cols)) return *fast;
  return detect_types_plain(c, tbl, cols);
}

std::vector<std::string> physical_columns(duck::Connection& c, const std::string& tbl) {
  auto r = c.query(
      "SELECT column_name FROM information_schema.columns WHERE table_name = ? ORDER BY ordinal_position", {tbl});
  std::vector<std::string> out;
  for (size_t i = 0; i < r.rows(); ++i) {
    if (r.is_null(i, 0)) throw duck::Error("column name of " + tbl + " is NULL");
    const std::string& n = r.text(i, 0);
    if (n == "__rid" || n == "__ord" || n == "__status" || n == "__diffs") continue;
    out.push_back(n);
  }
  return out;
}

std::vector<ColumnInfo> read_columns(duck::Connection& c, const std::string& tbl) {
  std::vector<ColumnInfo> out;
  auto names = physical_columns(c, tbl);
  auto types = detect_types(c, tbl, names);
  for (size_t i = 0; i < names.size(); ++i) {
    ColumnInfo ci;
    ci.type = std::move(types[i]);
    ci.name = std::move(names[i]);
    out.push_back(std::move(ci));
  }
  return out;
}

int64_t count_table(duck::Connection& c, const std::string& tbl, const std::string& suffix) {
  auto r = c.query("SELECT count(*) FROM " + qident(tbl) + suffix, std::vector<duck::Bind>{});
  if (r.rows() != 1) throw duck::Error("count of " + tbl + " gave no row");
  return r.i64(0, 0);
}

std::string err_text(const std::exception& e) { return e.what(); }

}  // namespace db
