// Row-level helpers shared by every edit: ids and orders of new rows, row
// sets, readers and the row count.
#include <limits>

#include "editing/row_missing.hpp"
#include "db/db_inner.hpp"
#include "util/error.hpp"
#include "editing/show.hpp"
#include "db/sql.hpp"
#include "db/status_counts.hpp"

namespace db {

namespace {

// Supplies the row edits with ids, orders, row sets, cell readers and counts. New rows take the
// highest id plus one and an order that is either past the end or halfway between two neighbours,
// with a renumbering of the table when that gap is used up. Operations on a set of rows load the
// ids into the temp table __ridset and let SQL select against it; there is one such table, so each
// fill replaces the last. After a write, refresh_rows brings the stored count and what hangs on it
// up to date.
std::string col_list(const std::vector<ColumnInfo>& cols) {
  std::string out;
  for (const auto& c : cols) {
    if (!out.empty()) out += ", ";
    out += qident(c.name);
  }
  return out;
}

// Orders 1, 2, 3… in the current display order, inside the caller's
// transaction if any; sections keep their places between the rows.
void renumber_orders(DbInner& db, const std::string& tbl) {
  auto& conn = db.conn;
  const std::string t = qident(tbl);
  Dataset* ds = nullptr;
  for (auto& d : db.datasets)
    if (d.tbl == tbl) ds = &d;
  // Sections sit between rows: each keeps its place against the renumbered rows.
  if (ds)
    for (auto& s : ds->info.segments) {
      // Read before the UPDATE below, while rows and sections still share the old scale. With rows
      // at 1, 2 and 2.5, a section at 2.2 has two rows below it and moves to 2.5, between the new
      // 2 and 3. A section exactly on the row at 2.5 moves to 3 with it.
      auto r = conn->query(
          "SELECT count(*) FILTER (WHERE __ord < ?), min(__ord) FILTER (WHERE __ord >= ?) FROM " + t, {s.ord, s.ord});
      const double below = static_cast<double>(r.i64(0, 0));
      s.ord = !r.is_null(0, 1) && r.f64(0, 1) == s.ord ? below + 1 : below + 0.5;
    }
  // Rows with equal orders are told apart by __rid, so the numbering is repeatable and leaves no
  // ties.
  conn->exec(
      "UPDATE " + t +
      " SET __ord = s.n FROM (SELECT __rid AS rid, CAST(row_number() OVER (ORDER BY __ord, __rid) AS DOUBLE) AS n FROM " +
      t + ") s WHERE " + t + ".__rid = s.rid");
  db.order_cache.erase(tbl);
  if (ds && !ds->info.segments.empty()) db.persist_meta();
}

}  // namespace

// An empty table starts at 1. Nothing is reserved, so a second call before the insert returns the
// same id.
int64_t DbInner::next_rid(const std::string& tbl) {
  auto r = conn->query("SELECT coalesce(max(__rid), 0) + 1 FROM " + qident(tbl));
  return r.i64(0, 0);
}

// Without an anchor the order is the highest plus one. With one it is halfway to the next larger
// order: an anchor at 2 followed by 3 gives 2.5. May rewrite every order in the table, so callers
// should not hold on to orders read earlier.
double DbInner::next_ord(const std::string& tbl, std::optional<int64_t> after) {
  if (!after) return conn->query("SELECT coalesce(max(__ord), 0) + 1 FROM " + qident(tbl)).f64(0, 0);
  auto r = conn->query("SELECT __ord FROM " + qident(tbl) + " WHERE __rid = ?", {*after});
  if (r.rows() == 0) row_missing();
  double o = r.f64(0, 0);
  // Bound, not printed: the comparison sees the exact double.
  auto n = conn->query("SELECT min(__ord) FROM " + qident(tbl) + " WHERE __ord > ?", {o});
  // The anchor is the last row, so there is no upper neighbour to stay below.
  if (n.rows() == 0 || n.is_null(0, 0)) return o + 1.0;
  double mid = (o + n.f64(0, 0)) * 0.5;
  // Two doubles can be so close that their midpoint rounds to one of them, which would tie the new
  // row with a neighbour.
  if (mid > o && mid < n.f64(0, 0)) return mid;
  // The gap is used up: number the rows afresh, keeping their order, then
  // place between the anchor and its neighbour.
  renumber_orders(*this, tbl);
  // The anchor's order has to be read again after the renumbering. Rows now sit on whole numbers,
  // so an anchor at 4 gives 4.5, below the row at 5.
  auto again = conn->query("SELECT __ord FROM " + qident(tbl) + " WHERE __rid = ?", {*after});
  return again.f64(0, 0) + 0.5;
}

// Callers must run their query before anything else fills the set again. Repeated ids do no harm
// where the set is used with IN.
void DbInner::fill_rid_set(const std::vector<int64_t>& rids) {
  conn->exec("CREATE OR REPLACE TEMP TABLE __ridset(rid BIGINT);");
  duck::Appender ap(*conn, "__ridset");
  for (int64_t r : rids) {
    ap.i64(r);
    ap.end_row();
  }
  // Flushes the buffered ids; a query run before this could miss some.
  ap.close();
}

// Removes the rows only. Undo, marks and counts are the caller's job, and so is reading the
// contents first if they are needed.
void DbInner::delete_rids(const std::string& tbl, const std::vector<int64_t>& rids) {
  if (rids.empty()) return;
  fill_rid_set(rids);
  conn->exec("DELETE FROM " + qident(tbl) + " WHERE __rid IN (SELECT rid FROM __ridset)");
}

// Returns the rows in display order, not in the order of `rids`, and skips ids that aren't in the
// table. NULL cells stay distinct from empty ones, so undo can put back either.
std::vector<undo::DeletedRow> DbInner::read_rows_full(
    const std::string& tbl, const std::vector<ColumnInfo>& cols, const std::vector<int64_t>& rids) {
  std::vector<undo::DeletedRow> out;
  if (rids.empty()) return out;
  fill_rid_set(rids);
  auto r = conn->query("SELECT __rid, __ord" + std::string(cols.empty() ? "" : ", ") + col_list(cols) + " FROM " +
                       qident(tbl) + " WHERE __rid IN (SELECT rid FROM __ridset) ORDER BY __ord");
  out.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) {
    undo::DeletedRow row{r.i64(i, 0), r.f64(i, 1), {}};
    row.values.reserve(cols.size());
    // The first two result columns are __rid and __ord, so cell c is at c + 2.
    for (size_t c = 0; c < cols.size(); ++c) row.values.push_back(r.opt_text(i, c + 2));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::vector<std::string>> DbInner::read_all_rows(
    const std::string& tbl, const std::vector<std::string>& cols) {
  std::string list;
  for (const auto& c : cols) list += (list.empty() ? "" : ", ") + qident(c);
  // With no columns a constant is selected, which still gives one empty entry per row.
  auto r =
      conn->query("SELECT " + (list.empty() ? std::string("1") : list) + " FROM " + qident(tbl) + " ORDER BY __ord");
  std::vector<std::vector<std::string>> out(r.rows());
  for (size_t i = 0; i < r.rows(); ++i)
    for (size_t c = 0; c < cols.size(); ++c) out[i].push_back(r.text(i, c));
  return out;
}

std::vector<std::pair<int64_t, std::optional<std::string>>> DbInner::read_column_values(
    const std::string& tbl, const std::string& col) {
  auto r = conn->query("SELECT __rid, " + qident(col) + " FROM " + qident(tbl) + " ORDER BY __ord");
  std::vector<std::pair<int64_t, std::optional<std::string>>> out;
  out.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) out.emplace_back(r.i64(i, 0), r.opt_text(i, 1));
  return out;
}

// Tells two cases apart: a missing row throws, while a NULL cell comes back as nullopt.
std::optional<std::string> DbInner::cell_value(const std::string& tbl, int64_t rid, const std::string& col) {
  auto r = conn->query("SELECT " + qident(col) + " FROM " + qident(tbl) + " WHERE __rid = ?", {rid});
  if (r.rows() == 0) row_missing();
  return r.opt_text(0, 0);
}

// Looks up a cell by table name and key. A blank or unknown column, or a key with no match, gives
// an empty string; only a table that isn't open throws.
std::string DbInner::cell_text(
    const std::string& table_name, const std::string& key_col, const std::string& key, const std::string& col) {
  if (col.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return "";
  const Dataset* d = nullptr;
  for (const auto& ds : datasets)
    if (ds.info.name == table_name) {
      d = &ds;
      break;
    }
  if (!d) throw kelvra::UserError("\u201c" + table_name + "\u201d isn't open in this workspace.");
  bool has = false;
  for (const auto& c : d->info.columns) has = has || c.name == col;
  if (!has) return "";
  // Both sides are compared as text, so the key must match the stored value's text form exactly.
  // If several rows share the key, LIMIT 1 takes one of them with no set order.
  auto r = conn->query("SELECT COALESCE(CAST(" + qident(col) + " AS VARCHAR), '') FROM " + qident(d->tbl) +
                           " WHERE CAST(" + qident(key_col) + " AS VARCHAR) = ? LIMIT 1",
      {key});
  return r.rows() ? r.text(0, 0) : "";
}

void DbInner::refresh_rows(size_t pos) {
  refresh_rows(pos, static_cast<uint64_t>(count_table(*conn, datasets.at(pos).tbl)));
}

// For callers that have already counted the rows, which saves a count here. Throws when the
// template can't be recomputed, after the new count is already stored.
void DbInner::refresh_rows(size_t pos, uint64_t counted) {
  Dataset& d = datasets.at(pos);
  d.info.rows = counted;
  // A comparison's status counts follow its rows.
  if (d.info.kind == "comparison" && d.info.cmp) d.info.cmp->counts = status_counts(*conn, d.tbl);
  if (auto err = recompute_template(pos)) throw kelvra::UserError(*err);
}

std::string clip(const std::string& text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes are counted and a
    // cut never splits a character. With n = 3, "naïve" becomes "naï…", while a text of exactly n
    // characters comes back whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == n) return text.substr(0, i) + "\u2026";
    ++chars;
  }
  return text;
}

// Blank gets its own word without quotes, so it can't be mistaken for a cell holding the text
// (blank), which is shown in quotes.
std::string show_value(const std::string& text) {
  if (text.empty()) return "(blank)";
  return "\"" + clip(text, 40) + "\"";
}

std::string rows_word(uint64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

}  // namespace db
