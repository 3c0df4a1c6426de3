// Three-way table merge: rows matched by (key, occurrence), cells merged against the base, clashes keep mine.
#include "compare/merge3.hpp"

#include <algorithm>

#include "compare/text_ids.hpp"
#include "util/json_record.hpp"

namespace merge3 {

using histdiff::CsvCells;
using histdiff::TextIds;

// Merges two edited copies of a CSV table, mine and theirs, against an optional base they both
// came from. Rows pair up by key text and occurrence number, which Keyed3 works out for plan and
// match alike. Planning changes no table: it records columns, rows and cell edits relative to
// mine, with clashes listed beside them. Applying replays that plan on mine and writes fresh CSV
// text, so it must get the same mine table the plan was made from, as the row numbers in the plan
// point into it.
bool Rows::operator==(const std::vector<std::vector<std::string>>& other) const {
  if (other.size() != count_) return false;
  for (size_t r = 0; r < count_; ++r) {
    if (other[r].size() != width_) return false;
    for (size_t c = 0; c < width_; ++c)
      if (cell(r, c) != other[r][c]) return false;
  }
  return true;
}

std::ostream& operator<<(std::ostream& os, const Rows& rows) {
  os << "{";
  for (size_t r = 0; r < rows.size(); ++r) {
    os << (r ? ", {" : "{");
    for (size_t c = 0; c < rows.width(); ++c) os << (c ? ", \"" : "\"") << rows.cell(r, c) << "\"";
    os << "}";
  }
  return os << "}";
}

namespace {

// Stands for no such row or column; it has the same value as Matched::npos, so the vectors built
// by across can be handed out by match unchanged.
constexpr size_t npos = SIZE_MAX;

// The first position of each name in a header.
struct Columns {
  TextIds names;
  // Indexed by name id, which relies on ids being given out as 0, 1, 2 in order of first sight.
  // For the header a, b, a the third id is 0 while pos.size() is 2, so nothing is pushed and a
  // stays at column 0.
  std::vector<size_t> pos;
  explicit Columns(const std::vector<std::string>& header) {
    for (size_t c = 0; c < header.size(); ++c)
      if (names.id(header[c]) == pos.size()) pos.push_back(c);
  }
  size_t of(std::string_view name) const {
    const uint32_t id = names.find(name);
    return id == histdiff::Ids::npos ? npos : pos[id];
  }
  bool has(std::string_view name) const { return of(name) != npos; }
};

// Rows of the three tables by key: every key value numbered once over all
// of them, each table's rows grouped by that number in row order, so the
// n-th row holding a value is found without searching.
struct Keyed {
  histdiff::BigVector<uint32_t> id, nth;  // per row; nth counts from 1
  histdiff::BigVector<uint32_t> first;    // per value number: where its rows start in rows_by
  histdiff::BigVector<uint32_t> rows_by;

  // The row with that value number and occurrence, or npos.
  size_t at(uint32_t v, uint32_t n) const {
    // first holds one entry more than there are key values, so the end of the last group can be
    // read as first[v + 1].
    if (v + 1 >= first.size()) return npos;
    const uint32_t b = first[v], e = first[v + 1];
    // With b = 3 and e = 5 the value has two rows: n = 2 reads rows_by[4], and n = 3 gives npos.
    return n >= 1 && n <= e - b ? rows_by[b + n - 1] : npos;
  }
};

// Adds to the shared numbering, so tables to be compared must pass the same values object. Without
// a key column each row gets the empty text as its key, and such rows then pair by position.
void number_keys(const Table& t, size_t key_pos, TextIds& values, Keyed& k) {
  k.id.resize(t.rows.size());
  for (size_t r = 0; r < t.rows.size(); ++r)
    k.id[r] = values.id(key_pos == npos ? std::string_view() : t.rows.cell(r, key_pos));
}

// A counting sort of rows by key number. For ids 0, 1, 0 the counts become first = 0, 2, 3, then
// rows_by = 0, 2, 1 and nth = 1, 1, 2. The ids must all be below values, so numbering has to be
// finished first.
void group(Keyed& k, size_t values) {
  k.first.assign(values + 1, 0);
  for (uint32_t v : k.id) ++k.first[v + 1];
  for (size_t v = 0; v < values; ++v) k.first[v + 1] += k.first[v];
  // A moving copy of the group starts; first itself must stay put, since nth is measured from it
  // and at() reads it later.
  histdiff::BigVector<uint32_t> fill(k.first.begin(), k.first.end() - 1);
  k.rows_by.resize(k.id.size());
  k.nth.resize(k.id.size());
  for (size_t r = 0; r < k.id.size(); ++r) {
    const uint32_t v = k.id[r];
    k.nth[r] = fill[v] - k.first[v] + 1;
    k.rows_by[fill[v]++] = static_cast<uint32_t>(r);
  }
}

// Side changed column c: some row's text there differs from its base row's
// (the empty text without a base row or base column).
bool changed_column(const Table& side, const Keyed& sk, size_t sp, const Table& base, const Keyed& bk, size_t bp) {
  if (sp == npos) return false;
  for (size_t i = 0; i < side.rows.size(); ++i) {
    const size_t b = bp == npos ? npos : bk.at(sk.id[i], sk.nth[i]);
    // A row the base lacks counts as a change once its text here is non-empty, so a new row with a
    // value is enough to keep or bring back a column.
    if (side.rows.cell(i, sp) != (b == npos ? std::string_view() : base.rows.cell(b, bp))) return true;
  }
  return false;
}

// Per column of a side that the base also has: (side position, base position).
std::vector<std::pair<size_t, size_t>> shared_columns(const Table& side, const Columns& base) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t c = 0; c < side.header.size(); ++c)
    if (size_t b = base.of(side.header[c]); b != npos) out.emplace_back(c, b);
  return out;
}

// Looks only at columns the side shares with the base, so adding or dropping a column does not by
// itself make a row count as edited.
bool row_unchanged(const Table& side, size_t row, const Table& base, size_t brow,
    const std::vector<std::pair<size_t, size_t>>& shared) {
  for (const auto& [s, b] : shared)
    if (side.rows.cell(row, s) != base.rows.cell(brow, b)) return false;
  return true;
}

Table from_cells(std::shared_ptr<const CsvCells> cells) {
  Table t;
  // A lone empty record is what an empty table writes (one LF).
  if (!cells->records() || (cells->records() == 1 && cells->width(0) == 1 && cells->cell(0, 0).empty())) return t;
  for (size_t c = 0; c < cells->width(0); ++c) t.header.emplace_back(cells->cell(0, c));
  // Record 0 is the header. The count is taken before cells is moved away on the next line.
  const size_t n = cells->records() - 1;
  t.rows = Rows(std::move(cells), 1, n, t.header.size());
  return t;
}

}  // namespace

Table Table::parse(std::string csv) {
  return from_cells(std::make_shared<const CsvCells>(CsvCells::keep(std::move(csv))));
}

// Header and rows are public and may have been altered since apply, so the stored text is reused
// only if the rows still read from it and the count and header names agree. A parsed table has no
// written_ and goes through the writer.
std::string Table::to_csv() const {
  // A merged table still as written needs no second writing.
  if (written_ && rows.source() == written_.get() && written_->records() == rows.size() + 1 &&
      written_->width(0) == header.size()) {
    size_t c = 0;
    while (c < header.size() && written_->cell(0, c) == header[c]) ++c;
    if (c == header.size()) return std::string(written_->text());
  }
  CsvCells::Writer w;
  for (const auto& h : header) w.cell(h);
  w.end_record();
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows.width(); ++c) w.cell(rows.cell(r, c));
    w.end_record();
  }
  return std::string(std::move(w).finish().text());
}

// Both plan and apply build the merged header here, which keeps added rows and edits lined up with
// the output. Mine a, b, c with b dropped and d added gives a, c, d.
std::vector<std::string> Plan::columns(const std::vector<std::string>& header) const {
  std::vector<std::string> out;
  for (const auto& h : header)
    if (std::find(drop_columns.begin(), drop_columns.end(), h) == drop_columns.end()) out.push_back(h);
  out.insert(out.end(), add_columns.begin(), add_columns.end());
  return out;
}

template <class V>
void fields(V& v, Clash& c) {
  v.req("key", c.key);
  v.req("nth", c.nth);
  v.req("column", c.column);
  v.req("base", c.base);
  v.req("mine", c.mine);
  v.req("theirs", c.theirs);
}
KELVRA_JSON_RECORD(Clash)

std::vector<std::pair<std::string, size_t>> keys(const Table& t, const std::string& key_col) {
  TextIds values(t.rows.size());
  Keyed k;
  // An unknown key_col is not an error: the rows then share the empty key and differ only in nth.
  number_keys(t, Columns(t.header).of(key_col), values, k);
  group(k, values.size());
  std::vector<std::pair<std::string, size_t>> out;
  out.reserve(t.rows.size());
  for (size_t r = 0; r < t.rows.size(); ++r) out.emplace_back(values.text(k.id[r]), k.nth[r]);
  return out;
}

namespace {

// The three tables' rows numbered by key value over all of them.
struct Keyed3 {
  // A reference, so this object must not outlive the tables it was built from.
  const Table& base;
  Columns bc, mc, tc;
  TextIds values;
  Keyed bk, mk, tk;

  Keyed3(const Table& b, const Table& mine, const Table& theirs)
      : base(b),
        bc(b.header),
        mc(mine.header),
        tc(theirs.header),
        values(std::max({b.rows.size(), mine.rows.size(), theirs.rows.size()}) + 1) {
    // The key is the first column of mine, or of theirs when mine has no header. It is then looked
    // up by name in the three tables, wherever it stands in them.
    const std::string key = !mine.header.empty() ? mine.header[0] : !theirs.header.empty() ? theirs.header[0] : "";
    number_keys(base, bc.of(key), values, bk);
    number_keys(mine, mc.of(key), values, mk);
    number_keys(theirs, tc.of(key), values, tk);
    // Grouping waits until the three tables are numbered, so that each first array covers the
    // final set of key values.
    for (Keyed* k : {&bk, &mk, &tk}) group(*k, values.size());
  }
};

const Table& base_or_none(const std::optional<Table>& base) {
  // Static because a reference to it is returned and kept in Keyed3.
  static const Table kNone;
  return base ? *base : kNone;
}

// Asks the other table for the same key and occurrence: from rows A, A, B to rows A, B the result
// is 0, npos, 1.
std::vector<size_t> across(const Keyed& from, const Keyed& to) {
  std::vector<size_t> out(from.id.size());
  for (size_t r = 0; r < out.size(); ++r) out[r] = to.at(from.id[r], from.nth[r]);
  return out;
}

}  // namespace

Matched match(const std::optional<Table>& base, const Table& mine, const Table& theirs) {
  const Keyed3 k(base_or_none(base), mine, theirs);
  Matched m;
  m.mine_base = across(k.mk, k.bk);
  m.mine_theirs = across(k.mk, k.tk);
  m.base_mine = across(k.bk, k.mk);
  m.base_theirs = across(k.bk, k.tk);
  m.theirs_mine = across(k.tk, k.mk);
  m.theirs_base = across(k.tk, k.bk);
  return m;
}

Plan plan(const std::optional<Table>& base_in, const Table& mine, const Table& theirs) {
  const Keyed3 k3(base_or_none(base_in), mine, theirs);
  const Table& base = k3.base;
  const Columns &bc = k3.bc, &mc = k3.mc, &tc = k3.tc;
  const TextIds& values = k3.values;
  const Keyed &bk = k3.bk, &mk = k3.mk, &tk = k3.tk;

  Plan p;
  for (const auto& c : theirs.header) {
    if (mc.has(c)) continue;
    // The base had this column and mine dropped it. It comes back only if theirs changed something
    // in it; otherwise the drop stands.
    if (bc.has(c) && !changed_column(theirs, tk, tc.of(c), base, bk, bc.of(c))) continue;
    p.add_columns.push_back(c);
  }
  if (!base.header.empty())
    for (size_t i = 0; i < mine.header.size(); ++i) {
      const auto& c = mine.header[i];
      // Only a column theirs dropped from the base is a candidate. Column 0 stays in any case, as
      // it is the key the rows are matched by.
      if (!bc.has(c) || tc.has(c) || i == 0) continue;
      if (changed_column(mine, mk, mc.of(c), base, bk, bc.of(c))) continue;
      p.drop_columns.push_back(c);
    }
  const auto merged = p.columns(mine.header);
  std::vector<size_t> bp(merged.size()), mp(merged.size()), tp(merged.size());
  for (size_t j = 0; j < merged.size(); ++j) {
    bp[j] = bc.of(merged[j]);
    mp[j] = mc.of(merged[j]);
    tp[j] = tc.of(merged[j]);
  }
  const auto mine_shared = shared_columns(mine, bc), their_shared = shared_columns(theirs, bc);

  for (size_t i = 0; i < mine.rows.size(); ++i) {
    const size_t ti = tk.at(mk.id[i], mk.nth[i]);
    const size_t bi = bk.at(mk.id[i], mk.nth[i]);
    // Theirs lacks this row. If the base had it, theirs deleted it, and the deletion is followed
    // only when mine left the row alone. A row new in mine stays without being counted.
    if (ti == npos) {
      if (bi != npos) {
        if (row_unchanged(mine, i, base, bi, mine_shared)) {
          p.drop_rows.push_back(i);
          ++p.removed;
        } else {
          ++p.kept;
        }
      }
      continue;
    }
    bool any = false;
    for (size_t j = 0; j < merged.size(); ++j) {
      const bool has_b = bi != npos && bp[j] != npos;
      const std::string_view b = has_b ? base.rows.cell(bi, bp[j]) : std::string_view();
      const std::string_view current = mp[j] != npos ? mine.rows.cell(i, mp[j]) : std::string_view();
      // A column mine lacks reads as the base value, so mine counts as unchanged there and theirs
      // wins, while current stays empty and the value becomes an edit.
      const std::string_view m = mp[j] != npos ? current : b;
      const std::string_view t = tp[j] != npos ? theirs.rows.cell(ti, tp[j]) : b;
      std::string_view result;
      bool clash = false;
      if (has_b) {
        // The side that changed wins: base 5, mine 5, theirs 7 gives 7, and base 5, mine 6, theirs
        // 5 gives 6. Base 5, mine 6, theirs 7 is a clash.
        if (m == b || t == m) result = t;
        else if (t == b) result = m;
        else clash = true;
      } else {
        // Without a base cell an empty text counts as having nothing to say, so only two different
        // non-empty texts clash.
        if (t == m || t.empty()) result = m;
        else if (m.empty()) result = t;
        else clash = true;
      }
      if (clash) {
        p.clashes.push_back(
            {std::string(values.text(mk.id[i])), mk.nth[i], merged[j], std::string(b), std::string(m), std::string(t)});
        // A clash needs a column mine has, so m equals current here and no edit follows.
        result = m;
      }
      if (result != current) {
        p.edits.push_back({merged[j], i, std::string(result)});
        any = true;
      }
    }
    // Counts rows, however many of their cells were edited.
    if (any) ++p.changed;
  }

  for (size_t i = 0; i < theirs.rows.size(); ++i) {
    if (mk.at(tk.id[i], tk.nth[i]) != npos) continue;
    const size_t bi = bk.at(tk.id[i], tk.nth[i]);
    if (bi != npos) {
      // Mine deleted a row that theirs left as it was, so the deletion stands. If theirs edited
      // it, the row comes back and is counted in both kept and added.
      if (row_unchanged(theirs, i, base, bi, their_shared)) continue;
      ++p.kept;
    }
    std::vector<std::string> row;
    row.reserve(merged.size());
    for (size_t j = 0; j < merged.size(); ++j)
      row.emplace_back(tp[j] != npos ? theirs.rows.cell(i, tp[j]) : std::string_view());
    p.add_rows.push_back(std::move(row));
    ++p.added;
  }
  return p;
}

Table apply(const Table& mine, const Plan& p) {
  Table out;
  out.header = p.columns(mine.header);
  const size_t w = out.header.size();
  const Columns mc(mine.header), oc(out.header);
  std::vector<size_t> from(w);
  for (size_t c = 0; c < w; ++c) from[c] = mc.of(out.header[c]);
  const size_t n = mine.rows.size();
  std::vector<uint8_t> dropped(n, 0);
  for (size_t r : p.drop_rows)
    if (r < n) dropped[r] = 1;
  // Edits grouped by row, each row's in plan order.
  histdiff::BigVector<uint32_t> first(n + 1, 0), by_row;
  for (const auto& e : p.edits)
    if (e.row < n) ++first[e.row + 1];
  for (size_t r = 0; r < n; ++r) first[r + 1] += first[r];
  by_row.resize(first[n]);
  {
    histdiff::BigVector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t k = 0; k < p.edits.size(); ++k)
      if (p.edits[k].row < n) by_row[fill[p.edits[k].row]++] = static_cast<uint32_t>(k);
  }
  std::vector<size_t> edit_col(p.edits.size());
  // Column names are resolved once per edit; an edit whose column is not in the output is skipped
  // below.
  for (size_t k = 0; k < p.edits.size(); ++k) edit_col[k] = oc.of(p.edits[k].column);

  CsvCells::Writer wr(
      mine.rows.source() ? mine.rows.source()->text().size() + mine.rows.source()->text().size() / 8 : 0,
      (n + p.add_rows.size() + 1) * (w + 1));
  for (const auto& h : out.header) wr.cell(h);
  wr.end_record();
  std::vector<std::string_view> row(w);
  for (size_t i = 0; i < n; ++i) {
    if (dropped[i]) continue;
    // Refills the reused buffer completely, so no view from the previous row is left in it; added
    // columns start out empty.
    for (size_t c = 0; c < w; ++c) row[c] = from[c] != npos ? mine.rows.cell(i, from[c]) : std::string_view();
    // Edits to one cell are applied in plan order, so the last one wins.
    for (uint32_t k = first[i]; k < first[i + 1]; ++k)
      if (edit_col[by_row[k]] != npos) row[edit_col[by_row[k]]] = p.edits[by_row[k]].value;
    for (const auto& v : row) wr.cell(v);
    wr.end_record();
  }
  for (const auto& r : p.add_rows) {
    for (const auto& v : r) wr.cell(v);
    wr.end_record();
  }
  auto cells = std::make_shared<const CsvCells>(std::move(wr).finish());
  const size_t records = cells->records();
  out.rows = Rows(cells, 1, records - 1, w);
  // Must be the same object the rows read from, as to_csv compares the two pointers; the move
  // comes last because Rows needed cells too.
  out.written_ = std::move(cells);
  return out;
}

}  // namespace merge3
