// Grouped pages: heading lines with counts and totals, folded groups, an
// explicit group order, and positions in the grouped listing.
#include "queries/grouped.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <map>
#include <set>

#include "db/db_inner.hpp"
#include "queries/kept_orders.hpp"
#include "queries/page_read.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
#include "queries/page_types.hpp"
#include "util/ascii.hpp"

namespace db {

namespace {

// The cap itself is allowed: exactly 5000 groups pass, and the 5001st row, which the query's LIMIT
// lets through, is what raises the error in group_layout.
constexpr size_t kMaxGroups = 5000;

// Exact, case-sensitive match; null when absent. The pointer aims into cols, so it is good only
// while that vector stays unchanged.
const ColumnInfo* find_column(const std::vector<ColumnInfo>& cols, const std::string& name) {
  for (const auto& c : cols)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

// Checks the whole shape by hand first and only then converts, so trailing text such as "12kg" is
// refused rather than read as 12. On false, out is left untouched.
bool key_number(const std::string& key, double& out) {
  std::string s;
  // Commas go wherever they stand, with no check of thousands grouping: "1,234" reads as 1234, and
  // so does "12,34".
  for (char c : key)
    if (c != ',') s += c;
  std::string_view v = s;
  bool neg = false;
  // One sign is taken off here and put back at the end, since from_chars takes no leading "+". A
  // second sign, as in "--5", then fails the digit count below.
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return false;
  if (kelvra::ascii_ieq(v, "inf") || kelvra::ascii_ieq(v, "infinity")) {
    out = neg ? -INFINITY : INFINITY;
    return true;
  }
  if (kelvra::ascii_ieq(v, "nan")) {
    out = NAN;
    return true;
  }
  // digits [. digits] | . digits, then an optional exponent
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++int_digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++frac_digits;
  }
  // A lone "." or a bare exponent such as "e5" has no digits before the exponent and is no number;
  // "5." and ".5" both pass.
  if (int_digits + frac_digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != v.size()) return false;
  double d = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (p != v.data() + v.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero.
    bool big = false;
    // Only digits before the exponent count: "2e999" has a 2 and no minus after the e, so it
    // becomes infinity, while "2e-999" becomes 0.
    for (char c : v) {
      if (c == 'e' || c == 'E') break;
      if (c >= '1' && c <= '9') big = true;
    }
    size_t e = v.find_first_of("eE");
    if (e != std::string_view::npos && v.substr(e + 1, 1) == "-") big = false;
    d = big ? INFINITY : 0.0;
  } else if (ec != std::errc()) {
    return false;
  }
  out = neg ? -d : d;
  return true;
}

// Splits the indexes into four piles, sorts the first three on their own, then joins them. Each
// index lands in exactly one pile, so the result is a permutation of 0 … keys.size()-1.
std::vector<size_t> group_order(const std::vector<std::string>& keys, const std::vector<std::string>& order) {
  std::vector<std::pair<size_t, size_t>> listed;  // (place in order, index)
  std::vector<std::pair<double, size_t>> numbers;
  std::vector<std::pair<std::string, size_t>> texts;  // (lower-case key, index)
  std::vector<size_t> blanks;
  std::map<std::string, size_t> place;
  // emplace keeps the first place of a key listed twice. Listed keys are looked up before the
  // blank test, so a blank key named in order goes where it was listed, not last.
  for (size_t i = 0; i < order.size(); ++i) place.emplace(order[i], i);
  std::vector<std::string> lower(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    lower[i] = kelvra::lower_text(keys[i]);
    double d = 0;
    if (auto it = place.find(keys[i]); it != place.end()) listed.emplace_back(it->second, i);
    else if (keys[i].empty()) blanks.push_back(i);
    else if (key_number(keys[i], d) && !std::isnan(d)) numbers.emplace_back(d, i);
    else texts.emplace_back(lower[i], i);  // NaN has no place among numbers: it sorts as text
  }
  // Compares only the sort value, never the index, and relies on stable_sort for ties: "1" and
  // "1.0" are both 1 and stay as they came.
  auto by_first = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(listed.begin(), listed.end(), by_first);
  std::stable_sort(numbers.begin(), numbers.end(), by_first);
  std::stable_sort(texts.begin(), texts.end(), by_first);

  std::vector<size_t> out;
  out.reserve(keys.size());
  for (const auto& l : listed) out.push_back(l.second);
  // Merge numbers and texts by the lower-case text; ties keep the query's order.
  size_t a = 0, b = 0;
  // Only the two front entries are compared, so numbers keep their value order whatever their
  // text. With 9, 10 and "1a": "9" is not below "1a", so "1a" goes first, then 9, then 10.
  while (a < numbers.size() || b < texts.size()) {
    bool take_num;
    if (a == numbers.size()) take_num = false;
    else if (b == texts.size()) take_num = true;
    else {
      const std::string& ln = lower[numbers[a].second];
      const std::string& lt = texts[b].first;
      take_num = ln < lt || (ln == lt && numbers[a].second < texts[b].second);
    }
    out.push_back(take_num ? numbers[a++].second : texts[b++].second);
  }
  out.insert(out.end(), blanks.begin(), blanks.end());
  return out;
}

// Gives each group its first line in the listing, counted from 0. The same where must be used
// later to read the rows, or the counts here won't match them.
GroupLayout DbInner::group_layout(const std::string& id, const Frag& where, const GroupBy& group) {
  const Dataset& ds = datasets[idx(id)];
  const auto& cols = ds.info.columns;
  if (!find_column(cols, group.column))
    throw kelvra::UserError("There's no column called \u201c" + group.column + "\u201d to group by.");
  // The key is trimmed text with NULL turned into '', so missing, empty and all-space cells share
  // one blank group.
  std::string V = "trim(COALESCE(CAST(" + qident(group.column) + " AS VARCHAR), ''))";
  GroupLayout layout;
  // By month, a value whose first ten characters cast to a date is cut to seven: "2024-03-15
  // 10:00" gives "2024-03". Other values stay whole and form their own groups.
  layout.key_expr = group.by == "month"
                        ? "(CASE WHEN TRY_CAST(substr(" + V + ", 1, 10) AS DATE) IS NOT NULL THEN substr(" + V +
                              ", 1, 7) ELSE " + V + " END)"
                        : V;
  std::string sums;
  for (const auto& s : group.sums) {
    if (!find_column(cols, s.column)) {
      // A sum over a column that is gone still takes its place in the select list, because results
      // are read back by position, 2 + k for the k-th sum.
      sums += ", CAST(NULL AS DOUBLE)";
      continue;
    }
    std::string q = qident(s.column);
    if (s.op == "filled") {
      sums += ", CAST(COUNT(*) FILTER (WHERE trim(COALESCE(CAST(" + q + " AS VARCHAR), '')) <> '') AS DOUBLE)";
      continue;
    }
    // "$1,234.50" is read as 1234.50. Blank or non-numeric cells become NULL, which the aggregates
    // skip; a group with no numbers at all gives NULL and so an empty sum.
    std::string n = "TRY_CAST(NULLIF(replace(replace(trim(COALESCE(CAST(" + q +
                    " AS VARCHAR), '')), '$', ''), ',', ''), '') AS DOUBLE)";
    std::string fn = s.op == "avg" ? "AVG" : s.op == "min" ? "MIN" : s.op == "max" ? "MAX" : "SUM";
    sums += ", " + fn + "(" + n + ")";
  }
  // More than the cap is an error anyway: stop reading one past it.
  std::string sql = "SELECT " + layout.key_expr + " AS __g, COUNT(*)" + sums + " FROM " + qident(ds.tbl) + where.sql +
                    " GROUP BY 1 LIMIT " + std::to_string(kMaxGroups + 1);
  // Kept by SQL text and binds until the workspace writes. Folding and the explicit order are not
  // in the SQL, so changing either reuses these rows; both are applied afresh below.
  auto rows = kept_groups(*this, sql, where.binds, [&] {
    auto r = conn->query(sql, where.binds);
    std::vector<GroupRow> out;
    for (size_t i = 0; i < r.rows(); ++i) {
      GroupRow g;
      g.key = r.text(i, 0);
      g.count = r.i64(i, 1);
      for (size_t k = 0; k < group.sums.size(); ++k)
        g.sums.push_back(r.is_null(i, 2 + k) ? std::nullopt : std::optional<double>(r.f64(i, 2 + k)));
      out.push_back(std::move(g));
    }
    // The engine returns groups in no fixed order; keys that the group order
    // calls equal then keep this one, the same on every read.
    std::stable_sort(out.begin(), out.end(), [](const GroupRow& a, const GroupRow& b) { return a.key < b.key; });
    return out;
  });
  if (rows->size() > kMaxGroups)
    throw kelvra::UserError("\u201c" + group.column + "\u201d has more than " + std::to_string(kMaxGroups) +
                            " different values \u2014 too many to group by. Try a column with fewer.");
  std::vector<GroupHead> heads;
  std::vector<std::string> keys;
  for (const auto& g : *rows) {
    GroupHead h;
    h.key = g.key;
    h.count = g.count;
    h.sums = g.sums;
    h.folded = std::find(group.folded.begin(), group.folded.end(), h.key) != group.folded.end();
    keys.push_back(h.key);
    heads.push_back(std::move(h));
  }
  uint64_t line = 0;
  for (size_t i : group_order(keys, group.order)) {
    GroupHead& h = heads[i];
    layout.groups.emplace_back(h, line);
    line = sat_add(line, h.folded ? 1 : sat_add(1, uint64_t(std::max<int64_t>(0, h.count))));
  }
  layout.total = line;
  return layout;
}

namespace {

// One past the group's last line. Must add up exactly as group_layout does, so that each group
// ends where the next begins.
uint64_t group_end(const GroupHead& h, uint64_t first) {
  return sat_add(first, h.folded ? 1 : sat_add(1, uint64_t(std::max<int64_t>(0, h.count))));
}

// Selects one group by comparing the very expression it was grouped by with its key. The spec
// points at the dataset's columns, so it must not outlive ds.
WindowSpec group_rows_spec(const Dataset& ds, const Frag& where, const GroupLayout& layout, const std::string& key,
    const std::optional<SortKey>& sort) {
  WindowSpec spec;
  spec.tbl = ds.tbl;
  spec.columns = &ds.info.columns;
  spec.where = where;
  spec.where.and_where(Frag{layout.key_expr + " = CAST(? AS VARCHAR)", {key}});
  spec.key = sort;
  return spec;
}

}  // namespace

Page DbInner::query_page_grouped(
    const std::string& id, uint64_t offset, uint64_t limit, const GridQuery& q, const GroupBy& group) {
  const Dataset& ds = datasets[idx(id)];
  if (ds.info.kind == "comparison") throw kelvra::UserError("A comparison can't be grouped.");
  const auto& cols = ds.info.columns;
  Frag where = view_where(cols, q.filter, q.conds);
  GroupLayout layout = group_layout(id, where, group);
  auto sort = sort_key(cols, q.sort_col, q.sort_dir);
  Page page;
  uint64_t end = sat_add(offset, limit);
  for (size_t n = 0; n < layout.groups.size(); ++n) {
    const auto& [head, first] = layout.groups[n];
    uint64_t after = group_end(head, first);
    // Lines offset … end-1 are wanted; groups wholly before or after them cost no read.
    if (after <= offset || first >= end) continue;
    // A page that starts inside a group gets no heading for it, only rows.
    if (first >= offset) {
      // Each line adds one entry to every one of these lists, which must stay parallel. A heading
      // has row id 0, blank cells and a negative segment number: -1 for the first group, -2 for
      // the next.
      page.rids.push_back(0);
      page.rows.emplace_back(cols.size());
      Segment s{-(int64_t(n) + 1), 0, head.key, "", head};
      page.segs.emplace_back(std::move(s));
      page.status.emplace_back();
      page.tints.emplace_back();
      page.nums.emplace_back();
    }
    uint64_t lo = std::max(offset, first + 1), hi = std::min(after, end);
    // Folded groups stop here, as they end right after their heading.
    if (hi <= lo) continue;
    WindowRows rows = read_window(*this, group_rows_spec(ds, where, layout, head.key, sort), lo - (first + 1), hi - lo);
    for (size_t k = 0; k < rows.rids.size(); ++k) {
      page.rids.push_back(rows.rids[k]);
      page.rows.push_back(std::move(rows.cells[k]));
      page.segs.emplace_back();
      page.status.emplace_back();
      page.tints.emplace_back();
      // Numbers restart at 1 in each group, and go on from the right one when the page starts
      // partway through.
      page.nums.push_back(sat_i64(sat_add(lo - (first + 1), k + 1)));
    }
  }
  return page;
}

// Positions count from 1 over headings and rows alike. Those on a heading or outside the listing
// are dropped, so the result can be shorter than rows.
std::vector<int64_t> DbInner::rids_for_rows_grouped(
    const std::string& id, const std::vector<int64_t>& rows, const GridQuery& q, const GroupBy& group) {
  std::vector<int64_t> out;
  if (std::none_of(rows.begin(), rows.end(), [](int64_t p) { return p >= 1; })) return out;
  const Dataset& ds = datasets[idx(id)];
  if (ds.info.kind == "comparison") throw kelvra::UserError("A comparison can't be grouped.");
  const auto& cols = ds.info.columns;
  Frag where = view_where(cols, q.filter, q.conds);
  GroupLayout layout = group_layout(id, where, group);

  // Each position falls on a heading, on the i-th row of a group, or past the end.
  struct Want {
    size_t group;
    uint64_t index;
  };
  std::vector<std::optional<Want>> wants;
  for (int64_t p : rows) {
    if (p < 1) {
      wants.emplace_back();
      continue;
    }
    uint64_t line = uint64_t(p - 1);
    auto it = std::upper_bound(
        layout.groups.begin(), layout.groups.end(), line, [](uint64_t l, const auto& g) { return l < g.second; });
    if (it == layout.groups.begin()) {
      wants.emplace_back();
      continue;
    }
    --it;
    const auto& [head, first] = *it;
    if (line == first || line >= group_end(head, first)) {
      wants.emplace_back();
      continue;
    }
    wants.push_back(Want{size_t(it - layout.groups.begin()), line - first - 1});
  }
  std::map<std::pair<size_t, uint64_t>, int64_t> found;
  std::string values;
  std::vector<duck::Bind> binds;
  std::set<std::pair<size_t, uint64_t>> asked;
  for (const auto& w : wants) {
    // A position asked twice is queried once; the last loop still returns it twice.
    if (!w || !asked.insert({w->group, w->index}).second) continue;
    if (!values.empty()) values += ", ";
    values += "(CAST(? AS VARCHAR), CAST(? AS BIGINT))";
    binds.emplace_back(layout.groups[w->group].first.key);
    binds.emplace_back(sat_i64(w->index));
  }
  if (!values.empty()) {
    // Binds follow the order of the placeholders in the text: the wanted pairs come first, in
    // WITH, then the filter's. The filter's own list is cleared because it has been moved here.
    binds.insert(binds.end(), where.binds.begin(), where.binds.end());
    Frag inner = where;
    inner.binds.clear();
    // Keeps the numbering to the wanted groups. It cannot change an index, since a group's rows
    // are kept or left out together.
    inner.and_where(Frag{layout.key_expr + " IN (SELECT __g FROM want)", {}});
    std::string sql = "WITH want(__g, __i) AS (VALUES " + values + ") SELECT x.__g, x.__i, x.__rid FROM (SELECT " +
                      layout.key_expr + " AS __g, __rid, row_number() OVER (PARTITION BY " + layout.key_expr +
                      " ORDER BY " + order_text(sort_key(cols, q.sort_col, q.sort_dir)) + ") - 1 AS __i FROM " +
                      qident(ds.tbl) + inner.sql + ") x JOIN want w ON x.__g = w.__g AND x.__i = w.__i";
    auto r = conn->query(sql, binds);
    // The query answers with key text, while wants hold group numbers, so keys are mapped back.
    std::map<std::string, size_t> group_of;
    for (size_t g = 0; g < layout.groups.size(); ++g) group_of.emplace(layout.groups[g].first.key, g);
    for (size_t i = 0; i < r.rows(); ++i) {
      if (r.is_null(i, 2)) continue;
      auto g = group_of.find(r.text(i, 0));
      if (g == group_of.end()) continue;
      found[{g->second, uint64_t(r.i64(i, 1))}] = r.i64(i, 2);
    }
  }
  // Goes through wants rather than found, so ids come back in the order asked for.
  for (const auto& w : wants) {
    if (!w) continue;
    auto it = found.find({w->group, w->index});
    if (it != found.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace db
