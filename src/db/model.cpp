// The table records' JSON writers and readers, and a physical table's columns and row count.
#include "db/model.hpp"

#include <cmath>

#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "util/ascii.hpp"

namespace db {

using kelvra::Json;
using kelvra::RecordReader;

namespace {

Json opt_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
Json finite_or_null(double d) { return std::isfinite(d) ? Json(d) : Json(nullptr); }

}  // namespace

void to_json(Json& j, const ColumnInfo& c) {
  j = Json::object();
  j["name"] = c.name;
  j["type"] = c.type;
  j["tag"] = opt_text(c.tag);
}

void read_value(const Json& j, ColumnInfo& c) {
  RecordReader r(j, "ColumnInfo");
  r.req("name", c.name);
  r.req("type", c.type);
  r.opt("tag", c.tag);
}

void to_json(Json& j, const GroupHead& g) {
  j = Json::object();
  j["key"] = g.key;
  j["count"] = g.count;
  j["folded"] = g.folded;
  Json sums = Json::array();
  for (const auto& s : g.sums) sums.push_back(s ? finite_or_null(*s) : Json(nullptr));
  j["sums"] = std::move(sums);
}

void read_value(const Json& j, GroupHead& g) {
  RecordReader r(j, "GroupHead");
  r.req("key", g.key);
  r.req("count", g.count);
  r.req("folded", g.folded);
  r.req("sums", g.sums);
}

void to_json(Json& j, const Segment& s) {
  j = Json::object();
  j["id"] = s.id;
  j["ord"] = finite_or_null(s.ord);
  j["label"] = s.label;
  j["color"] = s.color;
  if (s.group) j["group"] = *s.group;
}

void read_value(const Json& j, Segment& s) {
  RecordReader r(j, "Segment");
  r.req("id", s.id);
  r.req("ord", s.ord);
  r.req("label", s.label);
  r.req("color", s.color);
  r.opt("group", s.group);
}

void to_json(Json& j, const StatusCount& s) {
  j = Json::object();
  j["status"] = s.status;
  j["count"] = s.count;
}

void read_value(const Json& j, StatusCount& s) {
  RecordReader r(j, "StatusCount");
  r.req("status", s.status);
  r.req("count", s.count);
}

void to_json(Json& j, const CmpMeta& m) {
  j = Json::object();
  j["key"] = m.key;
  j["counts"] = m.counts;
  j["clean"] = m.clean;
  j["src_a"] = opt_text(m.src_a);
  j["src_b"] = opt_text(m.src_b);
}

void read_value(const Json& j, CmpMeta& m) {
  RecordReader r(j, "CmpMeta");
  r.req("key", m.key);
  r.req("counts", m.counts);
  r.req("clean", m.clean);
  r.opt("src_a", m.src_a);
  r.opt("src_b", m.src_b);
}

void to_json(Json& j, const TotalLine& t) {
  j = Json::object();
  j["label"] = t.label;
  j["value"] = t.value;
}

void read_value(const Json& j, TotalLine& t) {
  RecordReader r(j, "TotalLine");
  r.req("label", t.label);
  r.req("value", t.value);
}

void to_json(Json& j, const Template& t) {
  j = Json::object();
  j["kind"] = t.kind;
  j["tax_state"] = opt_text(t.tax_state);
  j["tax_rate"] = finite_or_null(t.tax_rate);
  j["has_tax"] = t.has_tax;
  j["totals"] = t.totals;
}

void read_value(const Json& j, Template& t) {
  RecordReader r(j, "Template");
  r.req("kind", t.kind);
  r.opt("tax_state", t.tax_state);
  r.opt("tax_rate", t.tax_rate);
  r.opt("has_tax", t.has_tax);
  r.opt("totals", t.totals);
}

void to_json(Json& j, const DatasetInfo& d) {
  j = Json::object();
  j["id"] = d.id;
  j["name"] = d.name;
  j["columns"] = d.columns;
  j["rows"] = d.rows;
  j["segments"] = d.segments;
  j["kind"] = d.kind;
  j["cmp"] = d.cmp ? Json(*d.cmp) : Json(nullptr);
  j["first_row_is_header"] = d.first_row_is_header;
  j["template"] = d.template_ ? Json(*d.template_) : Json(nullptr);
}

void read_value(const Json& j, DatasetInfo& d) {
  RecordReader r(j, "DatasetInfo");
  r.req("id", d.id);
  r.req("name", d.name);
  r.req("columns", d.columns);
  r.req("rows", d.rows);
  r.req("segments", d.segments);
  r.req("kind", d.kind);
  r.opt("cmp", d.cmp);
  r.req("first_row_is_header", d.first_row_is_header);
  r.opt("template", d.template_);
}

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

// Per column: the sample's non-blank values that don't read as a number, and all its non-blank values.
std::string type_counts(const std::vector<std::string>& cols, const std::vector<size_t>& which, const std::string& tbl,
                        const std::string& where) {
  std::string counts, vals;
  for (size_t i = 0; i < which.size(); ++i) {
    const std::string v = "v" + std::to_string(i);
    counts += ", count(*) FILTER (WHERE " + v + " IS NOT NULL AND " + v + " <> '' AND try_cast(" + v +
              " AS DOUBLE) IS NULL), count(*) FILTER (WHERE " + v + " IS NOT NULL AND " + v + " <> '')";
    vals += std::string(i ? ", " : "") + "CAST(" + qident(cols[which[i]]) + " AS VARCHAR) AS " + v;
  }
  return "SELECT count(*)" + counts + " FROM (SELECT " + vals + " FROM " + qident(tbl) + where + ")";
}

std::string type_of(const duck::Result& r, size_t i) {
  return r.i64(0, 1 + 2 * i) == 0 && r.i64(0, 2 + 2 * i) >= 1 ? "number" : "text";
}

// The plain read: a LIMIT over the whole table.
std::vector<std::string> detect_types_plain(duck::Connection& c, const std::string& tbl,
                                            const std::vector<std::string>& cols) {
  std::vector<std::string> out;
  if (cols.empty()) return out;
  std::vector<size_t> all(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) all[i] = i;
  auto r = c.query(type_counts(cols, all, tbl, " LIMIT " + std::to_string(kSample)));
  for (size_t i = 0; i < cols.size(); ++i) out.push_back(r.rows() == 1 ? type_of(r, i) : "text");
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
std::optional<std::vector<std::string>> detect_types_by_position(duck::Connection& c, const std::string& tbl,
                                                                 const std::vector<std::string>& cols) {
  try {
    auto names = c.query("SELECT * FROM " + qident(tbl) + " LIMIT 0");
    for (size_t i = 0; i < names.cols(); ++i)
      if (kelvra::ascii_ieq(names.name(i), "rowid")) return std::nullopt;
    std::vector<size_t> all(cols.size());
    for (size_t i = 0; i < cols.size(); ++i) all[i] = i;
    std::vector<std::string> out(cols.size());
    std::vector<size_t> open;
    auto head = c.query(type_counts(cols, all, tbl, " WHERE rowid < " + std::to_string(kFirstVector)));
    for (size_t i = 0; i < cols.size(); ++i) {
      if (head.i64(0, 1 + 2 * i) > 0) out[i] = "text";
      else open.push_back(i);
    }
    if (open.empty()) return out;
    auto group = c.query(type_counts(cols, open, tbl,
                                     " WHERE rowid < " + std::to_string(kFirstGroup) + " LIMIT " + std::to_string(kSample)));
    if (group.i64(0, 0) < kSample) {
      // Short of a whole sample: the same rows only when there are no others.
      auto beyond = c.query("SELECT count(*) FROM (SELECT 1 FROM " + qident(tbl) + " WHERE rowid >= " +
                            std::to_string(kFirstGroup) + " LIMIT 1)");
      if (beyond.i64(0, 0) != 0) return std::nullopt;
    }
    for (size_t i = 0; i < open.size(); ++i) out[open[i]] = type_of(group, i);
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> detect_types(duck::Connection& c, const std::string& tbl, const std::vector<std::string>& cols) {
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
