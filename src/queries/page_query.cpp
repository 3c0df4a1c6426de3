// The grid's page: one window of lines of a table, with section bands, row
// numbers and comparison statuses.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "queries/cmp_diffs.hpp"
#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "queries/kept_orders.hpp"
#include "queries/page_read.hpp"
#include "queries/search_turns.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "queries/page_types.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

struct PageReq {
  std::string id;
  uint64_t offset = 0;
  uint64_t limit = 0;
  std::optional<uint64_t> sort_col;
  std::optional<std::string> sort_dir;
  std::optional<std::string> filter;
  std::vector<Cond> conds;
  bool diffs_only = false;
  std::optional<GroupBy> group;
};

template <class V>
void fields(V& v, PageReq& r) {
  v.req("id", r.id);
  v.req("offset", r.offset);
  v.req("limit", r.limit);
  v.opt("sort_col", r.sort_col);
  v.opt("sort_dir", r.sort_dir);
  v.opt("filter", r.filter);
  v.dflt("conds", r.conds);
  v.dflt("diffs_only", r.diffs_only);
  v.opt("group", r.group);
}
KELVRA_JSON_READER(PageReq)

bool is_cmp(const Dataset& ds) { return ds.info.kind == "comparison"; }

bool has_diffs_column(duck::Connection& c, const std::string& tbl) {
  try {
    auto r = c.query(
        "SELECT count(*) FROM information_schema.columns WHERE table_name = ? AND column_name = '__diffs'", {tbl});
    return r.rows() == 1 && r.i64(0, 0) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<Segment> sorted_sections(const std::vector<Segment>& segs) {
  std::vector<Segment> s = segs;
  // NaN sorts last so the comparison stays a strict weak ordering.
  std::stable_sort(s.begin(), s.end(), [](const Segment& a, const Segment& b) {
    if (std::isnan(a.ord)) return false;
    if (std::isnan(b.ord)) return true;
    return a.ord < b.ord;
  });
  return s;
}

void push_row(Page& p, int64_t rid, std::vector<std::string> cells, std::optional<std::string> status,
    std::optional<std::string> tint, std::optional<int64_t> num) {
  p.rids.push_back(rid);
  p.rows.push_back(std::move(cells));
  p.segs.emplace_back();
  p.status.push_back(std::move(status));
  p.tints.push_back(std::move(tint));
  p.nums.push_back(num);
}

void push_section(Page& p, const Segment& s, size_t ncols) {
  p.rids.push_back(0);
  p.rows.emplace_back(ncols);
  Segment line{s.id, 0, s.label, s.color, std::nullopt};
  p.segs.emplace_back(std::move(line));
  p.status.emplace_back();
  p.tints.emplace_back();
  p.nums.emplace_back();
}

// Data rows and section lines merged by display order; a section comes before
// rows of the same order. Line positions are worked out from how many rows lie
// before each section, so only the window's rows are read.
Page section_page(DbInner& db, const Dataset& ds, uint64_t offset, uint64_t limit) {
  Page page;
  const auto& cols = ds.info.columns;
  std::vector<Segment> secs = sorted_sections(ds.info.segments);
  std::string sql = "SELECT count(*)";
  std::vector<duck::Bind> binds;
  for (const auto& s : secs) {
    sql += ", count(*) FILTER (WHERE __ord < CAST(? AS DOUBLE))";
    binds.emplace_back(s.ord);
  }
  sql += " FROM " + qident(ds.tbl);
  auto r = db.c().query(sql, binds);
  uint64_t n = uint64_t(std::max<int64_t>(0, r.i64(0, 0)));
  std::vector<uint64_t> before(secs.size());
  for (size_t j = 0; j < secs.size(); ++j) before[j] = uint64_t(std::max<int64_t>(0, r.i64(0, j + 1)));

  // The window as a list of lines: a section index, or a data row number (1-based).
  struct Line {
    bool section;
    uint64_t v;
  };
  std::vector<Line> lines;
  uint64_t end = sat_add(offset, limit);
  uint64_t line = 0, next_row = 1;
  auto rows_until = [&](uint64_t last_row) {  // data rows next_row … last_row
    if (last_row < next_row) return;
    uint64_t cnt = last_row - next_row + 1;
    uint64_t lo = std::max(offset, line), hi = std::min(end, line + cnt);
    for (uint64_t l = lo; l < hi; ++l) lines.push_back({false, next_row + (l - line)});
    line += cnt;
    next_row = last_row + 1;
  };
  for (size_t j = 0; j < secs.size() && line < end; ++j) {
    rows_until(std::min(before[j], n));
    if (line >= offset && line < end) lines.push_back({true, j});
    ++line;
  }
  if (line < end) rows_until(n);

  WindowRows rows;
  uint64_t first_k = 0;
  for (const auto& l : lines)
    if (!l.section) {
      first_k = l.v;
      break;
    }
  if (first_k) {
    uint64_t last_k = first_k;
    for (const auto& l : lines)
      if (!l.section) last_k = l.v;
    WindowSpec spec;
    spec.tbl = ds.tbl;
    spec.columns = &cols;
    spec.ords = true;
    rows = read_window(db, spec, first_k - 1, last_k - first_k + 1);
  }
  size_t ri = 0;
  for (const auto& l : lines) {
    if (l.section) {
      push_section(page, secs[l.v], cols.size());
      continue;
    }
    if (ri >= rows.rids.size()) continue;  // the table shrank between the two reads
    std::optional<std::string> tint;
    if (auto ord = rows.ords[ri]) {
      for (const auto& s : secs) {
        if (!(*ord >= s.ord)) break;
        tint = s.color;
      }
    }
    push_row(page, rows.rids[ri], std::move(rows.cells[ri]), std::nullopt, std::move(tint), sat_i64(l.v));
    ++ri;
  }
  page.diffs.clear();
  return page;
}

}  // namespace

std::string column_list(const std::vector<ColumnInfo>& columns, const std::string& alias) {
  std::string out;
  for (const auto& c : columns) {
    if (!out.empty()) out += ", ";
    if (!alias.empty()) out += alias + ".";
    out += qident(c.name);
  }
  return out;
}

namespace {

// ", __status, __diffs, __ord" as asked for, then the cells.
std::string select_list(const WindowSpec& spec) {
  std::string out = "__rid";
  if (spec.status) out += ", __status";
  if (spec.diffs) out += ", __diffs";
  if (spec.ords) out += ", __ord";
  if (!spec.columns->empty()) out += ", " + column_list(*spec.columns);
  return out;
}

// The same list for a kept copy of the rows: the cells renamed by position,
// so no column of the copy shadows its rowid.
std::string copy_list(const WindowSpec& spec) {
  std::string out = "__rid";
  if (spec.status) out += ", __status";
  if (spec.diffs) out += ", __diffs";
  if (spec.ords) out += ", __ord";
  for (size_t j = 0; j < spec.columns->size(); ++j)
    out += ", " + qident((*spec.columns)[j].name) + " AS __c" + std::to_string(j);
  return out;
}

size_t list_width(const WindowSpec& spec) { return 1 + spec.status + spec.diffs + spec.ords + spec.columns->size(); }

void take_row(WindowRows& out, const WindowSpec& spec, const duck::Result& r, size_t i) {
  if (r.is_null(i, 0)) throw duck::Error("a row without an id");
  out.rids.push_back(r.i64(i, 0));
  size_t k = 1;
  if (spec.status) out.status.push_back(r.opt_text(i, k++));
  if (spec.diffs) out.diffs.push_back(r.opt_text(i, k++));
  if (spec.ords) {
    out.ords.push_back(r.is_null(i, k) ? std::nullopt : std::optional<double>(r.f64(i, k)));
    ++k;
  }
  std::vector<std::string> row;
  row.reserve(spec.columns->size());
  for (size_t j = 0; j < spec.columns->size(); ++j) row.push_back(r.text(i, k + j));
  out.cells.push_back(std::move(row));
}

// One row of a window read in storage order: its display order, and where it
// sits in the result.
struct OrdKey {
  double ord;
  int64_t rid;
  size_t row;
};

bool ord_before(const OrdKey& a, const OrdKey& b) { return a.ord < b.ord || (a.ord == b.ord && a.rid < b.rid); }

// The rows' orders (the column after the w of the list), or nothing when one
// is missing or not a number.
std::optional<std::vector<OrdKey>> ord_keys(const duck::Result& r, size_t w) {
  std::vector<OrdKey> keys;
  keys.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) {
    if (r.is_null(i, 0) || r.is_null(i, w)) return std::nullopt;
    double ord = r.f64(i, w);
    if (!std::isfinite(ord)) return std::nullopt;
    keys.push_back({ord, r.i64(i, 0), i});
  }
  return keys;
}

// Does a user column hide the engine's row id?
bool shadows_rowid(const std::vector<ColumnInfo>& columns) {
  for (const auto& c : columns)
    if (kelvra::ascii_ieq(c.name, "rowid")) return true;
  return false;
}

// Our own numbers, written out exactly so the scan can skip row groups by them.
std::string ord_sql(double d) { return "CAST(" + sql_str(plain_double(d)) + " AS DOUBLE)"; }

// Windows of a filter in storage order ending this near the top are read
// straight, stopping at the window's end; deeper ones from the kept ids.
constexpr uint64_t kStreamMax = 10'000;
// A sort's first read ending this near the top is read like the bare
// statement, with its cells.
constexpr uint64_t kHeadMax = 1'000;

// The window's rows read in storage order, stopping at its end, with no
// check of the whole table's storage order: one narrow count then shows that
// no row stored after them sorts before the last of them, or else the window
// is read from the rows up to that one (a few row groups, found by the order
// column's min/max). Nothing when an order is missing or not a number.
std::optional<WindowRows> stream_top(DbInner& db, const WindowSpec& spec, uint64_t offset, uint64_t limit) {
  uint64_t end = sat_add(offset, limit);
  size_t w = list_width(spec);
  std::string from = " FROM " + qident(spec.tbl);
  // The storage positions of the rows read, where no user column hides them.
  const bool by_rowid = !shadows_rowid(*spec.columns);
  // With no filter, the proof below as the table was numbered (rows 1 … end
  // first in storage, no order at most end stored after them) rides along
  // in the same statement: the count skips row groups by position and order.
  const bool numbered_guess = by_rowid && spec.where.empty();
  const std::string guess = numbered_guess ? ", (SELECT count(*)" + from + " WHERE rowid >= " + sql_count(end) +
                                                 " AND __ord <= " + ord_sql(double(end)) + ")"
                                           : "";
  auto r = db.c().query("SELECT " + select_list(spec) + ", CAST(__ord AS DOUBLE)" + (by_rowid ? ", rowid" : "") +
                            guess + from + spec.where.sql + " LIMIT " + sql_count(end),
      spec.where.binds);
  auto read = ord_keys(r, w);
  if (!read) return std::nullopt;
  std::vector<OrdKey>& keys = *read;
  if (keys.size() == end) {
    const OrdKey& last = *std::max_element(keys.begin(), keys.end(), ord_before);
    // The bound is our own number, written out exactly so the scan can skip
    // row groups by it.
    std::string ord = "CAST(" + sql_str(plain_double(last.ord)) + " AS DOUBLE)";
    Frag upto{"__ord <= " + ord + " AND (__ord < " + ord + " OR __rid <= " + std::to_string(last.rid) + ")", {}};
    // The rows read are every row that passes stored up to the last of them, so
    // no row at all stored after it sorting before their last proves the order
    // without the filter: the scan skips row groups by position and by order.
    bool proved = false;
    if (by_rowid) {
      int64_t at = 0;
      for (size_t i = 0; i < r.rows(); ++i) at = std::max(at, r.i64(i, w + 1));
      // The guess counted every row stored after them when the rows read are
      // the first end stored and no order of theirs is past end.
      proved = numbered_guess && at == sat_i64(end) - 1 && last.ord <= double(end) && r.i64(0, w + 2) == 0;
      if (!proved) {
        auto later =
            db.c().query("SELECT count(*)" + from + " WHERE rowid > " + std::to_string(at) + " AND " + upto.sql);
        proved = later.i64(0, 0) == 0;
      }
    }
    Frag where = spec.where;
    if (!where.empty()) where.sql = " WHERE (" + where.sql.substr(std::string(" WHERE ").size()) + ")";
    where.and_where(upto);
    if (!proved && db.c().query("SELECT count(*)" + from + where.sql, where.binds).i64(0, 0) != sat_i64(end)) {
      // Rows stored later sort among these: the window is among the rows up to the last one.
      auto again = db.c().query("SELECT " + select_list(spec) + from + where.sql + " ORDER BY __ord, __rid LIMIT " +
                                    sql_count(limit) + " OFFSET " + sql_count(offset),
          where.binds);
      WindowRows out;
      for (size_t i = 0; i < again.rows(); ++i) take_row(out, spec, again, i);
      return out;
    }
  }
  // Every row up to the last one read is here (or every row that passes): their order is the order.
  if (!std::is_sorted(keys.begin(), keys.end(), ord_before)) std::stable_sort(keys.begin(), keys.end(), ord_before);
  WindowRows out;
  for (size_t i = offset; i < keys.size(); ++i) take_row(out, spec, r, keys[i].row);
  return out;
}

uint64_t count_where(DbInner& db, const std::string& tbl, const std::string& where) {
  return uint64_t(
      std::max<int64_t>(0, db.c().query("SELECT count(*) FROM " + qident(tbl) + " WHERE " + where).i64(0, 0)));
}

std::atomic<uint64_t> g_counts_by_position{0};

// How many rows have an order below lo, counted by storage position: when
// nothing is stored at or past the table's count, the rows stored before
// position p are exactly p, so the count is p, less those of them at lo or
// above, plus those stored from p on that are below lo. With p where lo
// falls when storage follows display order, each count reads only the row
// groups around p: the engine rules out the others by their row ids or by
// the order column's min/max, where a plain count of the orders below lo
// reads every row group below it. Only while the engine's statistics show
// no row without an order (a missing one is neither below lo nor at or
// above it, and counting those would read every row group). Exact however
// the rows are stored; nothing when that cannot be shown.
std::optional<uint64_t> count_by_position(DbInner& db, const std::string& tbl, double lo) {
  if (!std::isfinite(lo)) return std::nullopt;
  const std::string t = qident(tbl);
  // The table's statistics, kept by the engine as bounds: "no NULL" holds.
  auto stats = db.c().query("SELECT stats(__ord) FROM " + t + " LIMIT 1");
  if (stats.rows() != 1 || stats.is_null(0, 0) || stats.text(0, 0).find("[Has Null: false,") == std::string::npos)
    return std::nullopt;
  const uint64_t all = uint64_t(std::max<int64_t>(0, db.c().query("SELECT count(*) FROM " + t).i64(0, 0)));
  // Row ids are storage positions, so past the count only if a row before it was deleted.
  if (count_where(db, tbl, "rowid >= " + sql_count(all)) != 0) return std::nullopt;
  const uint64_t p = lo <= 1 ? 0 : lo - 1 >= double(all) ? all : uint64_t(std::ceil(lo)) - 1;
  const std::string lo_s = ord_sql(lo), from = " FROM " + t + " WHERE rowid ";
  // One count per subquery, each alone, so each scan rules out row groups.
  auto r = db.c().query("SELECT (SELECT count(*)" + from + "< " + sql_count(p) + " AND __ord >= " + lo_s +
                        "), (SELECT count(*)" + from + ">= " + sql_count(p) + " AND __ord < " + lo_s + ")");
  const uint64_t above = uint64_t(std::max<int64_t>(0, r.i64(0, 0)));
  if (above > p) return std::nullopt;
  ++g_counts_by_position;
  return p - above + uint64_t(std::max<int64_t>(0, r.i64(0, 1)));
}

// How many rows have an order below lo, counted from the nearest anchor
// counted before (or from the top), and kept as an anchor. Plain counts, each
// of one range alone, so the scan skips row groups by their min/max (a FILTER
// per count reads every row of the range). Nothing when the anchors disagree.
std::optional<uint64_t> count_below(DbInner& db, const std::string& tbl, double lo, bool by_rowid) {
  const std::string lo_s = ord_sql(lo);
  std::optional<OrdAnchor> near = nearest_anchor(db, tbl, lo);
  uint64_t below = 0;
  if (!near) {
    std::optional<uint64_t> placed = by_rowid ? count_by_position(db, tbl, lo) : std::nullopt;
    below = placed ? *placed : count_where(db, tbl, "__ord < " + lo_s);
  } else if (near->ord <= lo) {
    below = near->below +
            (near->ord < lo ? count_where(db, tbl, "__ord >= " + ord_sql(near->ord) + " AND __ord < " + lo_s) : 0);
  } else {
    const uint64_t between = count_where(db, tbl, "__ord >= " + lo_s + " AND __ord < " + ord_sql(near->ord));
    if (between > near->below) return std::nullopt;
    below = near->below - between;
  }
  keep_anchor(db, tbl, OrdAnchor{lo, below});
  return below;
}

// A deep window with no filter read as a range of orders, guessed from its
// place as if the rows were numbered 1, 2, … in display order (as an import
// numbers them). Every row with an order from lo to hi, sorted, and a count
// of those below lo place the range exactly, wherever the rows are stored;
// when storage follows display order both reads skip all but a few row
// groups by the order column's min/max. Nothing when the guess misses the
// window (twice: the second guess is moved by how far the first missed).
// Orders closer together than whole numbers: only the first rows of the
// range are read, which still start at the counted place.
std::optional<WindowRows> read_order_range(DbInner& db, const WindowSpec& spec, uint64_t offset, uint64_t limit) {
  constexpr uint64_t kSlack = 64;
  const uint64_t first = offset > kSlack ? offset - kSlack : 0;
  double lo = double(first) + 1;
  const double span = double(sat_add(offset - first, sat_add(limit, kSlack)));
  const uint64_t cap = sat_add(uint64_t(span), uint64_t(span)) + 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string lo_s = ord_sql(lo), hi_s = ord_sql(lo + span);
    auto r = db.c().query("SELECT " + select_list(spec) + " FROM " + qident(spec.tbl) + " WHERE __ord >= " + lo_s +
                          " AND __ord <= " + hi_s + " ORDER BY __ord, __rid LIMIT " + sql_count(cap));
    const std::optional<uint64_t> counted = count_below(db, spec.tbl, lo, !shadows_rowid(*spec.columns));
    if (!counted) return std::nullopt;
    const uint64_t below = *counted, m = r.rows();
    if (below <= offset && sat_add(offset, limit) <= sat_add(below, m)) {
      WindowRows out;
      for (size_t i = size_t(offset - below); i < size_t(offset - below + limit); ++i) take_row(out, spec, r, i);
      return out;
    }
    const double moved = double(first) - double(below);
    if (moved == 0) return std::nullopt;
    lo += moved;
  }
  return std::nullopt;
}

// A deep window with no filter, read in storage order with no check of the
// whole table's order. The rows around it in storage are read (by row id,
// which skips straight to their row groups, unless a column hides it) and
// sorted; narrow counts, pruned by the order column's min/max, give the
// display position of one of them (the anchor, past a few that may sort far
// away: the rows whose order is below its own) and show that no row stored
// elsewhere has an order between the anchor's and the window's last row's.
// The rows below an anchor counted before since the last write are counted
// again only from there. Rows inserted, moved or deleted before the window
// shift where it lies in storage; the count says by how much, and the read is
// tried again there. Nothing when it cannot be shown.
std::optional<WindowRows> prove_deep(DbInner& db, const WindowSpec& spec, uint64_t offset, uint64_t limit) {
  constexpr uint64_t kSlack = 64;
  size_t w = list_width(spec);
  std::string from = " FROM " + qident(spec.tbl);
  bool by_rowid = !shadows_rowid(*spec.columns);
  // Where the window starts in storage, guessed from the last proof: writes
  // since then mostly shifted it by as much as they shifted that one.
  int64_t hint = deep_shift(db, spec.tbl);
  uint64_t back = hint < 0 ? uint64_t(0) - uint64_t(hint) : 0;
  uint64_t at = hint >= 0 ? (uint64_t(hint) < offset ? offset - uint64_t(hint) : 0) : sat_add(offset, back);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The anchor a slack before the guess, and a slack of rows either side of
    // both: the window may lie that far from the guess either way.
    uint64_t a_at = at > kSlack ? at - kSlack : 0;
    uint64_t first = a_at > kSlack ? a_at - kSlack : 0;
    uint64_t want = sat_add(at - first, sat_add(limit, kSlack));
    std::string read = "SELECT " + select_list(spec) + ", CAST(__ord AS DOUBLE)" + from;
    read += by_rowid ? " WHERE rowid BETWEEN " + sql_count(first) + " AND " + sql_count(sat_add(first, want) - 1)
                     : " LIMIT " + sql_count(want) + " OFFSET " + sql_count(first);
    auto r = db.c().query(read);
    if (r.rows() == 0) {
      if (attempt > 0 || at == offset) return std::nullopt;
      at = offset;  // the guess ran past the end
      continue;
    }
    auto keys_read = ord_keys(r, w);
    if (!keys_read) return std::nullopt;
    std::vector<OrdKey>& keys = *keys_read;
    if (!std::is_sorted(keys.begin(), keys.end(), ord_before)) std::stable_sort(keys.begin(), keys.end(), ord_before);
    size_t a = std::min<size_t>(a_at - first, keys.size() - 1);
    // Every row read with the anchor's order belongs with it.
    while (a > 0 && keys[a - 1].ord == keys[a].ord) --a;
    uint64_t a_stored = first + a;
    const double lo = keys[a].ord, hi = keys.back().ord;
    const size_t m = keys.size() - a;  // the rows read with an order from lo to hi
    // Plain counts, each of one range alone, so the scan skips row groups by
    // their min/max (a FILTER per count reads every row of the range): the
    // rows from lo to hi, and those below lo, counted from the nearest anchor
    // counted before (or from the top).
    const std::string lo_s = ord_sql(lo), hi_s = ord_sql(hi);
    const uint64_t among = count_where(db, spec.tbl, "__ord >= " + lo_s + " AND __ord <= " + hi_s);
    const std::optional<uint64_t> counted = count_below(db, spec.tbl, lo, by_rowid);
    if (!counted) return std::nullopt;
    const uint64_t below = *counted;
    bool short_read = keys.size() < want;
    // The anchor is at display position `below`; the window starts offset - below places after it.
    if (below > offset || offset - below >= m || (!short_read && sat_add(offset - below, limit) > m)) {
      // Try where the anchor's place says the window starts.
      if (below > offset && below - offset > a_stored) return std::nullopt;
      uint64_t next = below > offset ? a_stored - (below - offset) : sat_add(a_stored, offset - below);
      if (next == at) return std::nullopt;
      at = next;
      continue;
    }
    keep_deep_shift(db, spec.tbl, int64_t(below) - int64_t(a_stored));
    // Every row with an order from lo to hi is one of these.
    if (among != m) {
      // Rows stored elsewhere sort among these: the window lies among the
      // rows from lo to hi, a range the scan finds by min/max.
      auto again =
          db.c().query("SELECT " + select_list(spec) + from + " WHERE __ord >= " + lo_s + " AND __ord <= " + hi_s +
                       " ORDER BY __ord, __rid LIMIT " + sql_count(limit) + " OFFSET " + sql_count(offset - below));
      if (again.rows() != limit) return std::nullopt;
      WindowRows out;
      for (size_t i = 0; i < again.rows(); ++i) take_row(out, spec, again, i);
      return out;
    }
    if (short_read && sat_add(offset - below, limit) > m) {
      // The read ran out of rows: no row may sort after the last one.
      auto all = db.c().query("SELECT count(*)" + from);
      if (uint64_t(std::max<int64_t>(0, all.i64(0, 0))) != sat_add(below, m)) {
        // Row ids run on past deleted rows: the same place by position.
        if (!by_rowid) return std::nullopt;
        by_rowid = false;
        continue;
      }
    }
    WindowRows out;
    size_t i0 = a + size_t(offset - below);
    size_t i1 = size_t(std::min<uint64_t>(keys.size(), sat_add(i0, limit)));
    for (size_t i = i0; i < i1; ++i) take_row(out, spec, r, keys[i].row);
    return out;
  }
  return std::nullopt;
}

}  // namespace

WindowRows read_rows(duck::Connection& c, const WindowSpec& spec, const std::vector<int64_t>& ids) {
  WindowRows out;
  if (ids.empty()) return out;
  // The ids are our own whole numbers; the range lets the scan skip row groups.
  std::string list;
  int64_t lo = ids[0], hi = ids[0];
  for (int64_t id : ids) {
    if (!list.empty()) list += ", ";
    list += std::to_string(id);
    lo = std::min(lo, id);
    hi = std::max(hi, id);
  }
  auto r = c.query("SELECT " + select_list(spec) + " FROM " + qident(spec.tbl) + " WHERE __rid BETWEEN " +
                   std::to_string(lo) + " AND " + std::to_string(hi) + " AND __rid IN (" + list + ")");
  std::unordered_map<int64_t, size_t> at;
  for (size_t i = 0; i < r.rows(); ++i)
    if (!r.is_null(i, 0)) at.emplace(r.i64(i, 0), i);
  for (int64_t id : ids)
    if (auto it = at.find(id); it != at.end()) take_row(out, spec, r, it->second);
  return out;
}

uint64_t counts_by_position() { return g_counts_by_position.load(); }

WindowRows read_window(DbInner& db, const WindowSpec& spec, uint64_t offset, uint64_t limit) {
  if (limit == 0) return {};
  OrderSpec order{spec.tbl, spec.where, spec.key, copy_list(spec), list_width(spec), spec.scan};
  if (!spec.key) {
    bool top = sat_add(offset, limit) <= kStreamMax;
    bool kept_here = kept_window(db, order, offset, limit);
    // Storage order is display order: the plain statement, with no sort at all.
    bool plain = spec.where.empty() || (top && !kept_here);
    auto plain_rows = [&] {
      WindowRows out;
      auto r = db.c().query("SELECT " + select_list(spec) + " FROM " + qident(spec.tbl) + spec.where.sql + " LIMIT " +
                                sql_count(limit) + " OFFSET " + sql_count(offset),
          spec.where.binds);
      for (size_t i = 0; i < r.rows(); ++i) take_row(out, spec, r, i);
      return out;
    };
    std::optional<bool> known = known_display_order(db, spec.tbl);
    if (plain && known.value_or(false)) return plain_rows();
    // Near the top, after a write: cheaper than checking the whole table's order.
    if (top && !kept_here)
      if (auto rows = stream_top(db, spec, offset, limit)) return std::move(*rows);
    // Deeper, with no filter: cheaper than checking, or sorting, the whole table.
    // A table found stored out of order is proved page by page for as long as
    // that works; otherwise the check is made after a few pages.
    bool may_prove = !top && spec.where.empty() && !kept_here;
    if (may_prove && (known == false || take_deep_proof(db, spec.tbl))) {
      if (auto rows = read_order_range(db, spec, offset, limit)) return std::move(*rows);
      if (auto rows = prove_deep(db, spec, offset, limit)) return std::move(*rows);
    }
    if (plain && !known && stored_in_display_order(db, spec.tbl)) return plain_rows();
    if (may_prove && !known && known_display_order(db, spec.tbl) == false)
      if (auto rows = prove_deep(db, spec, offset, limit)) return std::move(*rows);
  }
  if (spec.key) {
    if (auto rows = kept_head(db, order, offset, limit)) return std::move(*rows);
    uint64_t end = sat_add(offset, limit);
    if (end <= kHeadMax && !kept_any(db, order)) {
      // The first page of a sort costs what the bare statement does; the
      // sorted copy of the top waits for the first read past these rows.
      auto r = db.c().query("SELECT " + select_list(spec) + " FROM " + qident(spec.tbl) + spec.where.sql +
                                " ORDER BY " + order_text(spec.key) + " LIMIT " + sql_count(end),
          spec.where.binds);
      auto head = std::make_shared<WindowRows>();
      for (size_t i = 0; i < r.rows(); ++i) take_row(*head, spec, r, i);
      keep_head(db, order, head, head->rids.size() < end);
      if (auto rows = kept_head(db, order, offset, limit)) return std::move(*rows);
    }
  }
  if (auto rows = kept_recent(db, order, offset, limit)) return std::move(*rows);
  std::vector<int64_t> ids = order_window(db, order, offset, limit);
  if (ids.empty()) return {};
  if (auto copy = kept_copy(db, order)) {
    // Positions offset … are the copy's rowids offset …; the ids read back must
    // be the window's, else the scattered read below answers.
    auto r = db.c().query("SELECT * FROM " + *copy + " WHERE rowid BETWEEN " + sql_count(offset) + " AND " +
                          sql_count(offset + ids.size() - 1));
    bool same = r.rows() == ids.size();
    for (size_t i = 0; same && i < ids.size(); ++i) same = !r.is_null(i, 0) && r.i64(i, 0) == ids[i];
    if (same) {
      WindowRows out;
      for (size_t i = 0; i < r.rows(); ++i) take_row(out, spec, r, i);
      return out;
    }
  }
  auto rows = std::make_shared<WindowRows>(read_rows(db.c(), spec, ids));
  keep_recent(db, order, offset, rows);
  return *rows;
}

bool DbInner::stored_in_order(const std::string& tbl) { return stored_in_display_order(*this, tbl); }

void DbInner::note_stored_in_order(const std::string& tbl) { note_display_order(*this, tbl, true); }

Page DbInner::query_page(const std::string& id, uint64_t offset, uint64_t limit, const GridQuery& q, bool diffs_only) {
  const Dataset& ds = datasets[idx(id)];
  const auto& cols = ds.info.columns;
  bool cmp = is_cmp(ds);
  if (q.filter.empty() && !q.sort_col && q.conds.empty() && !cmp && !ds.info.segments.empty())
    return section_page(*this, ds, offset, limit);

  WindowSpec spec;
  spec.tbl = ds.tbl;
  spec.columns = &cols;
  auto where = [&](bool key_sets) {
    Frag w = where_clause(cols, q.filter);
    w.and_where(conds_sql(cols, q.conds, "", key_sets));
    if (diffs_only && cmp) w.and_where(Frag{cmp_diffs_cond(ds), {}});
    return w;
  };
  spec.where = where(false);
  // Long key lists also as a semi-join, for the reads that sort what they find.
  if (Frag sets = where(true); sets.sql != spec.where.sql) spec.scan = std::move(sets);
  spec.key = sort_key(cols, q.sort_col, q.sort_dir);
  spec.status = cmp;
  spec.diffs = cmp && has_diffs_column(*conn, ds.tbl);

  WindowRows rows = read_window(*this, spec, offset, limit);
  Page page;
  for (size_t i = 0; i < rows.rids.size(); ++i) {
    push_row(page, rows.rids[i], std::move(rows.cells[i]), cmp ? rows.status[i] : std::nullopt, std::nullopt,
        sat_i64(sat_add(offset, i + 1)));
    page.diffs.push_back(spec.diffs ? rows.diffs[i] : std::nullopt);
  }
  return page;
}

namespace {

const dispatch::Register r_query_page{{.name = "query_page",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<PageReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<PageReq>("req");
      return with_here(c, [&](DbInner& db) -> Json {
        GridQuery q{req.sort_col, req.sort_dir, req.filter.value_or(""), req.conds};
        SearchTurn turn(c.window, req.id, q.filter, db.c());
        try {
          if (req.group) return Json(db.query_page_grouped(req.id, req.offset, req.limit, q, *req.group));
          return Json(db.query_page(req.id, req.offset, req.limit, q, req.diffs_only));
        } catch (const std::exception&) {
          if (turn.stopped()) throw kelvra::UserError(kSearchReplaced);
          throw;
        }
      });
    }}};

}  // namespace

}  // namespace db
