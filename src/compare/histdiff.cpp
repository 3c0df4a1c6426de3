// Reading the shared CSV text and diffing two versions of a table, keyed by first cell when every row has a distinct one.
#include "compare/histdiff.hpp"

#include "compare/csv_cells.hpp"
#include "compare/text_ids.hpp"

#include "util/json_record.hpp"

namespace histdiff {

template <class V>
void fields(V& v, CellChange& c) {
  v.req("column", c.column);
  v.req("old", c.old);
  v.req("new", c.new_);
}
KELVRA_JSON_WRITER(CellChange)

template <class V>
void fields(V& v, ChangedRow& c) {
  v.req("key", c.key);
  v.req("cells", c.cells);
}
KELVRA_JSON_WRITER(ChangedRow)

template <class V>
void fields(V& v, TableDiff& d) {
  v.req("columns", d.columns);
  v.req("added", d.added);
  v.req("removed", d.removed);
  v.req("changed", d.changed);
  v.req("added_count", d.added_count);
  v.req("removed_count", d.removed_count);
  v.req("changed_count", d.changed_count);
  v.req("keyed", d.keyed);
}
KELVRA_JSON_WRITER(TableDiff)

std::vector<Row> parse_csv(std::string_view t) {
  const CsvCells cells = CsvCells::borrow(t);
  std::vector<Row> out(cells.records());
  for (size_t r = 0; r < out.size(); ++r) {
    out[r].reserve(cells.width(r));
    for (size_t c = 0; c < cells.width(r); ++c) out[r].emplace_back(cells.cell(r, c));
  }
  return out;
}

namespace {

// One side of the diff: its data rows (records after the header), read in
// the diff's columns. An older side re-expressed in the newer header takes
// each column from its own position for that name; else it stays as read.
struct Side {
  const CsvCells* cells = nullptr;
  size_t rows = 0;
  const std::vector<size_t>* from = nullptr;  // per column: position in this side's header, or npos
  size_t width = 0;                           // columns read; rows are cut or padded to it

  std::string_view at(size_t r, size_t c) const {
    if (!from) return cells->cell(r + 1, c);
    const size_t p = (*from)[c];
    return p == SIZE_MAX ? std::string_view() : cells->cell(r + 1, p);
  }
  size_t row_width(size_t r) const { return width == SIZE_MAX ? cells->width(r + 1) : width; }
  Row row(size_t r) const {
    Row out(row_width(r));
    for (size_t c = 0; c < out.size(); ++c) out[c] = at(r, c);
    return out;
  }
  uint64_t row_hash(size_t r) const {
    uint64_t h = 1469598103934665603ull;
    for (size_t c = 0, w = row_width(r); c < w; ++c)
      h ^= TextIds::hash(at(r, c)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
  }
  bool same_row(size_t r, const Side& o, size_t q) const {
    const size_t w = row_width(r);
    if (w != o.row_width(q)) return false;
    for (size_t c = 0; c < w; ++c)
      if (at(r, c) != o.at(q, c)) return false;
    return true;
  }
};

Row header_of(const CsvCells& cells) {
  Row h;
  if (cells.records())
    for (size_t c = 0; c < cells.width(0); ++c) h.emplace_back(cells.cell(0, c));
  return h;
}

}  // namespace

TableDiff diff_tables(const std::optional<std::string>& older, const std::optional<std::string>& newer, size_t limit) {
  const CsvCells oc = older ? CsvCells::borrow(*older) : CsvCells();
  const CsvCells nc = newer ? CsvCells::borrow(*newer) : CsvCells();
  TableDiff d;
  d.columns = header_of(newer ? nc : oc);
  const size_t w = d.columns.size();

  // Older columns by name, the last of a repeated name winning.
  std::vector<size_t> from;
  if (newer) {
    TextIds names;
    std::vector<size_t> pos;
    for (size_t c = 0; oc.records() && c < oc.width(0); ++c) {
      const uint32_t id = names.id(oc.cell(0, c));
      if (id == pos.size()) pos.push_back(c);
      else pos[id] = c;
    }
    from.assign(w, SIZE_MAX);
    for (size_t c = 0; c < w; ++c)
      if (const uint32_t id = names.find(d.columns[c]); id != Ids::npos) from[c] = pos[id];
  }
  const Side o{&oc, oc.records() ? oc.records() - 1 : 0, newer ? &from : nullptr, newer ? w : SIZE_MAX};
  const Side n{&nc, nc.records() ? nc.records() - 1 : 0, nullptr, w};

  // First cells numbered over both sides; keyed when none is blank and none
  // repeats within its side.
  TextIds keys(o.rows + n.rows);
  BigVector<uint32_t> ok, nk;
  bool keyed = w > 0;
  if (keyed) {
    auto number = [&](const Side& s, BigVector<uint32_t>& ids, BigVector<uint8_t>& seen) {
      ids.reserve(s.rows);
      for (size_t r = 0; r < s.rows; ++r) {
        const std::string_view k = s.at(r, 0);
        if (blank(k)) return false;
        const uint32_t id = keys.id(k);
        if (id >= seen.size()) seen.resize(keys.size() + keys.size() / 2 + 16, 0);
        if (seen[id]) return false;
        seen[id] = 1;
        ids.push_back(id);
      }
      return true;
    };
    BigVector<uint8_t> seen_o, seen_n;
    keyed = number(o, ok, seen_o) && number(n, nk, seen_n);
  }
  d.keyed = keyed;

  if (keyed) {
    BigVector<uint32_t> old_row(keys.size(), UINT32_MAX);
    BigVector<uint8_t> in_new(keys.size(), 0);
    for (size_t r = 0; r < o.rows; ++r) old_row[ok[r]] = static_cast<uint32_t>(r);
    for (size_t r = 0; r < n.rows; ++r) in_new[nk[r]] = 1;
    for (size_t r = 0; r < n.rows; ++r) {
      const uint32_t was = old_row[nk[r]];
      if (was == UINT32_MAX) {
        ++d.added_count;
        if (d.added.size() < limit) d.added.push_back(n.row(r));
        continue;
      }
      size_t c = 0;
      while (c < w && o.at(was, c) == n.at(r, c)) ++c;
      if (c == w) continue;
      ++d.changed_count;
      if (d.changed.size() >= limit) continue;
      std::vector<CellChange> cells;
      for (; c < w; ++c) {
        const std::string_view ov = o.at(was, c), nv = n.at(r, c);
        if (ov != nv) cells.push_back({d.columns[c], std::string(ov), std::string(nv)});
      }
      d.changed.push_back({std::string(n.at(r, 0)), std::move(cells)});
    }
    for (size_t r = 0; r < o.rows; ++r)
      if (!in_new[ok[r]]) {
        ++d.removed_count;
        if (d.removed.size() < limit) d.removed.push_back(o.row(r));
      }
    return d;
  }

  // Whole rows as a multiset: a tally per distinct row, older rows counting
  // down and newer ones up. Rows are numbered older side first.
  Ids rows(o.rows + n.rows);
  auto side_of = [&](uint32_t k, size_t& r) -> const Side& {
    if (k < o.rows) {
      r = k;
      return o;
    }
    r = k - o.rows;
    return n;
  };
  BigVector<uint32_t> first;  // per distinct row: the row (numbered as above) first seen with it
  auto number = [&](const Side& s, size_t r, uint32_t self) {
    const uint32_t id = rows.id(s.row_hash(r), [&](uint32_t k) {
      size_t q;
      const Side& other = side_of(first[k], q);
      return s.same_row(r, other, q);
    });
    if (id == first.size()) first.push_back(self);
    return id;
  };
  BigVector<uint32_t> oid(o.rows), nid(n.rows);
  for (size_t r = 0; r < o.rows; ++r) oid[r] = number(o, r, static_cast<uint32_t>(r));
  for (size_t r = 0; r < n.rows; ++r) nid[r] = number(n, r, static_cast<uint32_t>(o.rows + r));
  BigVector<long long> tally(first.size(), 0);
  for (uint32_t id : oid) --tally[id];
  for (uint32_t id : nid) ++tally[id];
  for (size_t r = 0; r < n.rows; ++r) {
    auto& t = tally[nid[r]];
    if (t >= 1) {
      --t;
      ++d.added_count;
      if (d.added.size() < limit) d.added.push_back(n.row(r));
    }
  }
  for (size_t r = 0; r < o.rows; ++r) {
    auto& t = tally[oid[r]];
    if (t <= -1) {
      ++t;
      ++d.removed_count;
      if (d.removed.size() < limit) d.removed.push_back(o.row(r));
    }
  }
  return d;
}

}  // namespace histdiff
