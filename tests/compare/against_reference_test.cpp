// The table diff and three-way merge against the first, string-per-cell code, on seeded random small tables.
#include <gtest/gtest.h>

#include <random>

#include "compare/histdiff.hpp"
#include "compare/merge3.hpp"
#include "compare/reference.hpp"

namespace {

using kelvra::Json;
using Grid = std::vector<std::vector<std::string>>;

// mt19937's sequence is fixed by the standard; the distributions are not, so
// picks are taken from its raw output.
struct Pick {
  std::mt19937 g;
  explicit Pick(uint32_t seed) : g(seed) {}
  // Gives 0 to n - 1, or 0 without touching the generator when n is 0. Each draw moves the one
  // shared sequence, so adding or dropping a draw changes the tables made after it.
  size_t below(size_t n) { return n ? g() % n : 0; }
  bool chance(int percent) { return static_cast<int>(g() % 100) < percent; }
  template <class T>
  const T& one(const std::vector<T>& v) {
    // The list must not be empty: below(0) answers 0, and v[0] would then read past the end.
    return v[below(v.size())];
  }
};

// So few keys make repeats common. Several are near twins, "1" beside "1 " and the empty key
// beside a space and a UTF-8 no-break space, so a difference in trimming shows up.
const std::vector<std::string> kKeys = {"1", "2", "3", "4", "", " ", "1 ", "k,1", "\xC2\xA0"};
// The empty string stands here twice, so 2 picks in 11 are blank.
const std::vector<std::string> kValues = {"", "", "x", "y", "z", "a,b", "say \"hi\"", "l\nf", "c\rr", "\"", " "};
const std::vector<std::string> kNames = {"id", "a", "b", "c", "d", "a,b", "q\"", ""};

// A table as cells: a header and rows of any width.
struct Cells {
  std::vector<std::string> header;
  Grid rows;
};

Cells random_base(Pick& p) {
  Cells t;
  t.header.push_back(p.chance(85) ? "id" : p.one(kNames));
  // Adds 0 to 3 columns. Names are drawn with repeats, so two columns may share one.
  for (size_t n = p.below(4); n > 0; --n) t.header.push_back(p.one(kNames));
  for (size_t n = p.below(7); n > 0; --n) {
    std::vector<std::string> r{p.one(kKeys)};
    for (size_t c = 1; c < t.header.size(); ++c) r.push_back(p.one(kValues));
    t.rows.push_back(std::move(r));
  }
  return t;
}

// One side's version of the base: cells edited, rows removed, added,
// repeated and moved, columns added, removed and reordered.
Cells edited(Pick& p, const Cells& base) {
  Cells t = base;
  for (auto& r : t.rows)
    for (auto& v : r)
      if (p.chance(15)) v = p.one(kValues);
  for (size_t n = p.below(3); n > 0 && !t.rows.empty(); --n) t.rows.erase(t.rows.begin() + p.below(t.rows.size()));
  for (size_t n = p.below(3); n > 0; --n) {
    std::vector<std::string> r{p.one(kKeys)};
    for (size_t c = 1; c < t.header.size(); ++c) r.push_back(p.one(kValues));
    // The + 1 lets a row land after the last one, and covers the empty table, where below(1) is 0.
    t.rows.insert(t.rows.begin() + p.below(t.rows.size() + 1), std::move(r));
  }
  if (!t.rows.empty() && p.chance(20)) t.rows.push_back(t.rows[p.below(t.rows.size())]);
  if (t.rows.size() > 1 && p.chance(20)) std::swap(t.rows.front(), t.rows.back());
  if (p.chance(20)) {
    t.header.push_back(p.one(kNames));
    for (auto& r : t.rows) r.push_back(p.one(kValues));
  }
  if (t.header.size() > 1 && p.chance(20)) {
    // The pick can be 0, so a side may lose its key column.
    const size_t c = p.below(t.header.size());
    t.header.erase(t.header.begin() + c);
    for (auto& r : t.rows) r.erase(r.begin() + c);
  }
  if (t.header.size() > 2 && p.chance(15)) {
    const size_t a = p.below(t.header.size()), b = p.below(t.header.size());
    std::swap(t.header[a], t.header[b]);
    for (auto& r : t.rows) std::swap(r[a], r[b]);
  }
  // Short rows (missing cells) and long ones.
  for (auto& r : t.rows) {
    if (p.chance(8) && !r.empty()) r.pop_back();
    if (p.chance(5)) r.push_back(p.one(kValues));
  }
  return t;
}

// Written in the shared dialect, and sometimes beside it: fields quoted that
// need not be, CR LF line ends, no last LF, a quote opening mid-field.
std::string written(Pick& p, const Cells& t) {
  const bool crlf = p.chance(15), quote_all = p.chance(10);
  std::string out;
  auto line = [&](const std::vector<std::string>& f) {
    for (size_t i = 0; i < f.size(); ++i) {
      if (i) out += ',';
      const std::string& s = f[i];
      const bool need = s.find_first_of(",\"\r\n") != std::string::npos;
      // Turns id into i"d", a plain first character and then a quoted rest. Only fields that need
      // no quoting get this, so nothing inside has to be doubled.
      if (!need && !quote_all && p.chance(3) && s.size() > 1) {
        out += s[0];
        out += '"';
        out += s.substr(1);
        out += '"';
      } else if (need || quote_all) {
        out += '"';
        for (char c : s) {
          // A quote inside a quoted field is doubled: say "hi" is written as "say ""hi""".
          if (c == '"') out += '"';
          out += c;
        }
        out += '"';
      } else {
        out += s;
      }
    }
    out += crlf ? "\r\n" : "\n";
  };
  line(t.header);
  for (const auto& r : t.rows) line(r);
  // The whole line end is cut, two characters for CR LF, so that no lone CR stays behind.
  const size_t cut = crlf ? 2 : 1;
  if (p.chance(10) && out.size() >= cut) out.erase(out.size() - cut);
  return out;
}

// Up to 29 pieces in random order. Quotes can stay open and a bare CR can stand outside quotes,
// neither of which written() produces.
std::string noise(Pick& p) {
  static const std::vector<std::string> bits = {"a", "b", ",", "\"", "\"\"", "\r", "\n", "\r\n", "1"};
  std::string s;
  for (size_t n = p.below(30); n > 0; --n) s += p.one(bits);
  return s;
}

Grid grid(const merge3::Rows& rows) {
  // Each row is copied at the full rows.width(), so the reference's rows must have that width too
  // for the comparison to pass.
  Grid g(rows.size());
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows.width(); ++c) g[r].emplace_back(rows.cell(r, c));
  return g;
}

// Both plans pass through here and are compared as text. A field added to Plan goes unchecked
// until it is listed here as well.
Json plan_json(const merge3::Plan& p) {
  Json edits = Json::array();
  for (const auto& e : p.edits) edits.push_back({e.column, e.row, e.value});
  return {{"add_columns", p.add_columns}, {"drop_columns", p.drop_columns}, {"edits", edits}, {"add_rows", p.add_rows},
      {"drop_rows", p.drop_rows}, {"clashes", p.clashes}, {"counts", {p.changed, p.added, p.removed, p.kept}}};
}

TEST(AgainstReference, ReadingDiffAndMergeMatchTheFirstCode) {
  // One generator runs through all the rounds, so the tables of a failing round come up again only
  // if the rounds before it run too.
  Pick p(20261217);
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Cells base = random_base(p);
    const Cells mine_cells = p.chance(80) ? edited(p, base) : base;
    // In 30% of rounds their side starts from mine, so the two share edits against the base and
    // don't merely clash.
    const Cells their_cells = edited(p, p.chance(70) ? base : mine_cells);
    // Only the base and their text can be noise; mine is always a written table.
    const std::string b = p.chance(5) ? noise(p) : written(p, base);
    const std::string m = written(p, mine_cells), t = p.chance(5) ? noise(p) : written(p, their_cells);

    for (const std::string* s : {&b, &m, &t}) ASSERT_EQ(histdiff::parse_csv(*s), reference::parse_csv(*s)) << Json(*s);

    // 200 is more than the rows of a drawn table, at most 6 + 3 + 3 = 12 after two rounds of
    // edits. The limits 0 to 3 are small enough to be reached.
    const size_t limit = p.chance(50) ? 200 : p.below(4);
    std::optional<std::string> older = b, newer = t;
    // Each side goes missing on its own draw, so both can be absent in one round.
    if (p.chance(5)) older.reset();
    if (p.chance(5)) newer.reset();
    ASSERT_EQ(Json(histdiff::diff_tables(older, newer, limit)).dump(),
        Json(reference::diff_tables(older, newer, limit)).dump())
        << Json(older.value_or("<none>")) << " to " << Json(newer.value_or("<none>"));
    ASSERT_EQ(Json(histdiff::diff_tables(m, t, limit)).dump(), Json(reference::diff_tables(m, t, limit)).dump())
        << Json(m) << " to " << Json(t);

    const bool with_base = p.chance(85);
    // Either both stay unset or both hold b, so the two planners see the same case.
    std::optional<merge3::Table> nb;
    std::optional<reference::Table> rb;
    if (with_base) {
      nb = merge3::Table::parse(b);
      rb = reference::Table::parse(b);
    }
    const auto nm = merge3::Table::parse(m), nt = merge3::Table::parse(t);
    const auto rm = reference::Table::parse(m), rt = reference::Table::parse(t);
    ASSERT_EQ(nm.header, rm.header);
    ASSERT_EQ(grid(nm.rows), rm.rows);
    ASSERT_EQ(nm.to_csv(), rm.to_csv());
    // Keys are looked up in their table by the name of mine's first column, which theirs may not
    // have.
    const std::string key = nm.header.empty() ? "id" : nm.header[0];
    ASSERT_EQ(merge3::keys(nt, key), reference::keys(rt, key));

    const auto np = merge3::plan(nb, nm, nt);
    const auto rp = reference::plan(rb, rm, rt);
    ASSERT_EQ(plan_json(np).dump(), plan_json(rp).dump()) << Json(b) << " | " << Json(m) << " | " << Json(t);
    // Each side applies its own plan to its own table, so the header, cells and text below compare
    // the whole chain from parsing on.
    const auto na = merge3::apply(nm, np);
    const auto ra = reference::apply(rm, rp);
    ASSERT_EQ(na.header, ra.header);
    ASSERT_EQ(grid(na.rows), ra.rows);
    ASSERT_EQ(na.to_csv(), ra.to_csv());
  }
}

}  // namespace
