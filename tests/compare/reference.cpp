// The table diff and three-way merge as first written, one cell per string: the reference the rewrite is checked against.
#include "compare/reference.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace reference {

using histdiff::CellChange;
using histdiff::ChangedRow;
using histdiff::Row;
using histdiff::TableDiff;
using merge3::Edit;

// The special characters are all ASCII, so reading bytes reads UTF-8 text as
// its scalar values would.
std::vector<Row> parse_csv(std::string_view t) {
  std::vector<Row> out;
  Row row;
  std::string field;
  // quoted says whether the scan is inside quotes; line says whether the current record has begun.
  // A text that ends in LF therefore adds no empty record, while a last record without LF is still
  // kept.
  bool quoted = false, line = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char ch = t[i];
    if (quoted) {
      line = true;
      if (ch == '"') {
        // A doubled quote inside quotes stands for one, and the second is skipped here. The size
        // check makes a quote that is the last byte a closing one.
        if (i + 1 < t.size() && t[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += ch;
      }
      continue;
    }
    switch (ch) {
      // A bare LF still pushes one empty field, so "\n" gives one record with one empty cell, not
      // an empty list.
      case '\n':
        row.push_back(std::move(field));
        out.push_back(std::move(row));
        // The moves leave field and row with unspecified contents, so both are cleared before the
        // next character uses them.
        field.clear();
        row.clear();
        line = false;
        break;
      case ',':
        row.push_back(std::move(field));
        field.clear();
        line = true;
        break;
      // A quote opens quoting at any place in a field: ab"c,d"e is the single field abc,de.
      case '"':
        quoted = true;
        line = true;
        break;
      // CR outside quotes is dropped, so CRLF ends a record as LF does and a\rb reads as ab.
      case '\r': line = true; break;
      default: field += ch; line = true;
    }
  }
  // Also reached after an unclosed quote, whose text up to the end becomes the last field.
  if (line) {
    row.push_back(std::move(field));
    out.push_back(std::move(row));
  }
  return out;
}

namespace {

// Lets a whole row be the key of the unkeyed tally. Each cell is mixed with the running value, so
// the order of cells matters; equal hashes are still told apart by comparing the rows.
struct RowHash {
  size_t operator()(const Row& r) const {
    size_t h = 1469598103934665603ull;
    for (const auto& s : r) {
      h ^= std::hash<std::string>{}(s) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
  }
};

// True when nothing but whitespace is found, the empty string included.
bool blank(const std::string& s) {
  // Unicode whitespace: ASCII blanks, NEL, NBSP and the U+2000 block's spaces.
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
      ++i;
      continue;
    }
    // compare clips at the end of s, so a sequence cut short there is unequal rather than read
    // past.
    auto at = [&](const char* seq) { return s.compare(i, std::char_traits<char>::length(seq), seq) == 0; };
    // Byte length of the whitespace found at i, 0 for other text. U+2000 to U+200A are E2 80 80 to
    // E2 80 8A, so they are tested as a range.
    size_t n = 0;
    if (at("\xC2\x85") || at("\xC2\xA0")) n = 2;
    else if (at("\xE1\x9A\x80") || at("\xE2\x80\xA8") || at("\xE2\x80\xA9") || at("\xE2\x80\xAF") ||
             at("\xE2\x81\x9F") || at("\xE3\x80\x80"))
      n = 3;
    else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
             static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A)
      n = 3;
    if (!n) return false;
    i += n;
  }
  return true;
}

// A side can be matched by key when its rows have a first cell that is neither blank nor repeated.
// A side with no rows passes, so a missing table doesn't prevent a keyed diff.
bool side_keyed(const std::vector<Row>& rows) {
  std::unordered_set<std::string> seen;
  for (const auto& r : rows) {
    if (r.empty() || blank(r[0])) return false;
    if (!seen.insert(r[0]).second) return false;
  }
  return true;
}

}  // namespace

// Brings both sides to the same columns, then matches rows by first cell if both sides allow it,
// or else counts equal whole rows. limit caps the three lists but not the counts.
TableDiff diff_tables(const std::optional<std::string>& older, const std::optional<std::string>& newer, size_t limit) {
  std::vector<Row> o = older ? parse_csv(*older) : std::vector<Row>{};
  std::vector<Row> n = newer ? parse_csv(*newer) : std::vector<Row>{};
  Row o_head, n_head;
  if (!o.empty()) {
    o_head = std::move(o.front());
    o.erase(o.begin());
  }
  if (!n.empty()) {
    n_head = std::move(n.front());
    n.erase(n.begin());
  }
  TableDiff d;
  // A newer table that is present decides the columns even when it is empty; the older header
  // serves only when there is no newer table.
  d.columns = newer ? n_head : o_head;
  const size_t w = d.columns.size();
  if (newer) {
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < o_head.size(); ++i) at[o_head[i]] = i;
    for (auto& r : o) {
      // Rebuilds the older row in the newer column order. A column it lacks stays empty, and one
      // only it had is left out, so dropping a column changes no row by itself.
      Row x(w);
      for (size_t c = 0; c < w; ++c) {
        auto it = at.find(d.columns[c]);
        if (it != at.end() && it->second < r.size()) x[c] = r[it->second];
      }
      r = std::move(x);
    }
  }
  for (auto& r : n) r.resize(w);

  d.keyed = w > 0 && side_keyed(o) && side_keyed(n);
  if (d.keyed) {
    std::unordered_map<std::string, const Row*> old_by_key;
    // The map points into o, which must not change until the function returns.
    for (const auto& r : o) old_by_key.emplace(r[0], &r);
    std::unordered_set<std::string> new_keys;
    for (const auto& r : n) new_keys.insert(r[0]);
    for (const auto& r : n) {
      auto it = old_by_key.find(r[0]);
      if (it == old_by_key.end()) {
        ++d.added_count;
        if (d.added.size() < limit) d.added.push_back(r);
        continue;
      }
      const Row& was = *it->second;
      std::vector<CellChange> cells;
      for (size_t c = 0; c < w; ++c) {
        const std::string& ov = c < was.size() ? was[c] : std::string();
        if (ov != r[c]) cells.push_back({d.columns[c], ov, r[c]});
      }
      // Rows equal in the shared columns are neither counted nor listed.
      if (!cells.empty()) {
        ++d.changed_count;
        if (d.changed.size() < limit) d.changed.push_back({r[0], std::move(cells)});
      }
    }
    for (const auto& r : o)
      if (!new_keys.count(r[0])) {
        ++d.removed_count;
        if (d.removed.size() < limit) d.removed.push_back(r);
      }
    return d;
  }
  // Newer copies minus older copies of each row. With 1,a once before and three times now its
  // tally is 2, so the first two newer copies are listed as added and the third is not.
  std::unordered_map<Row, long long, RowHash> tally;
  for (const auto& r : o) --tally[r];
  for (const auto& r : n) ++tally[r];
  for (const auto& r : n) {
    auto& t = tally[r];
    if (t >= 1) {
      --t;
      ++d.added_count;
      if (d.added.size() < limit) d.added.push_back(r);
    }
  }
  // What is still negative was lost; each listed row moves its tally back towards zero, so surplus
  // copies are listed once each.
  for (const auto& r : o) {
    auto& t = tally[r];
    if (t <= -1) {
      ++t;
      ++d.removed_count;
      if (d.removed.size() < limit) d.removed.push_back(r);
    }
  }
  return d;
}

namespace {

// CR is in the set because parse_csv drops a CR that stands outside quotes.
bool needs_quotes(const std::string& s) { return s.find_first_of(",\"\r\n") != std::string::npos; }

void put_field(std::string& out, const std::string& s) {
  if (!needs_quotes(s)) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// An empty list writes a lone LF, the form Table::parse reads back as the empty table.
void put_line(std::string& out, const std::vector<std::string>& f) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (i) out += ',';
    put_field(out, f[i]);
  }
  out += '\n';
}

// The first column of that name wins when names repeat.
std::optional<size_t> col_of(const std::vector<std::string>& h, const std::string& name) {
  for (size_t i = 0; i < h.size(); ++i)
    if (h[i] == name) return i;
  return std::nullopt;
}

using Key = std::pair<std::string, size_t>;
struct KeyHash {
  size_t operator()(const Key& k) const { return std::hash<std::string>{}(k.first) * 31 + k.second; }
};
using Lookup = std::unordered_map<Key, size_t, KeyHash>;

Lookup lookup(const std::vector<Key>& ks) {
  Lookup m;
  for (size_t i = 0; i < ks.size(); ++i) m.emplace(ks[i], i);
  return m;
}

// The row's text in column c, or empty when the table lacks it.
std::string cell(const Table& t, size_t row, const std::string& c) {
  auto p = col_of(t.header, c);
  if (!p || *p >= t.rows[row].size()) return "";
  return t.rows[row][*p];
}

// Tells whether any row of side differs from base in column c. A row or column that base lacks
// counts as empty text, so a new row with text there is a change; rows the side deleted are not
// looked at.
bool changed_column(const Table& side, const std::vector<Key>& side_keys, const Table& base, const Lookup& base_at,
    const std::string& c) {
  auto sp = col_of(side.header, c);
  if (!sp) return false;
  const bool base_has = col_of(base.header, c).has_value();
  for (size_t i = 0; i < side.rows.size(); ++i) {
    auto it = base_at.find(side_keys[i]);
    const std::string b = (it != base_at.end() && base_has) ? cell(base, it->second, c) : "";
    if (side.rows[i][*sp] != b) return true;
  }
  return false;
}

// Compares only the columns both tables have, so adding a column doesn't make a row count as
// edited.
bool row_unchanged(const Table& side, size_t row, const Table& base, size_t brow) {
  for (size_t c = 0; c < side.header.size(); ++c) {
    if (!col_of(base.header, side.header[c])) continue;
    if (side.rows[row][c] != cell(base, brow, side.header[c])) return false;
  }
  return true;
}

}  // namespace

Table Table::parse(std::string_view csv) {
  auto recs = parse_csv(csv);
  Table t;
  // A lone empty record is what an empty table writes (one LF).
  if (recs.empty() || (recs.size() == 1 && recs[0].size() == 1 && recs[0][0].empty())) return t;
  t.header = std::move(recs[0]);
  for (size_t i = 1; i < recs.size(); ++i) {
    // Pads short rows and cuts long ones; changed_column and row_unchanged index rows by header
    // position and need this.
    recs[i].resize(t.header.size());
    t.rows.push_back(std::move(recs[i]));
  }
  return t;
}

std::string Table::to_csv() const {
  std::string out;
  put_line(out, header);
  for (const auto& r : rows) put_line(out, r);
  return out;
}

// Pairs each key text with its occurrence, from 1: ids 1, 2, 1 give (1,1), (2,1), (1,2). Without
// the column all rows key as empty text and differ by number alone.
std::vector<std::pair<std::string, size_t>> keys(const Table& t, const std::string& key_col) {
  auto p = col_of(t.header, key_col);
  std::unordered_map<std::string, size_t> seen;
  std::vector<Key> out;
  out.reserve(t.rows.size());
  for (const auto& r : t.rows) {
    std::string v = p && *p < r.size() ? r[*p] : "";
    const size_t n = ++seen[v];
    out.emplace_back(std::move(v), n);
  }
  return out;
}

// Settles columns first, then walks mine's rows, then adds rows only theirs has. Rows pair by key
// text and occurrence, and a missing base acts as an empty table.
merge3::Plan plan(const std::optional<Table>& base_in, const Table& mine, const Table& theirs) {
  const Table base = base_in.value_or(Table{});
  const std::string key = !mine.header.empty() ? mine.header[0] : !theirs.header.empty() ? theirs.header[0] : "";
  const auto bk = keys(base, key), mk = keys(mine, key), tk = keys(theirs, key);
  const Lookup b_at = lookup(bk), m_at = lookup(mk), t_at = lookup(tk);
  const std::unordered_set<std::string> mine_cols(mine.header.begin(), mine.header.end());
  const std::unordered_set<std::string> base_cols(base.header.begin(), base.header.end());
  const std::unordered_set<std::string> their_cols(theirs.header.begin(), theirs.header.end());

  merge3::Plan p;
  for (const auto& c : theirs.header) {
    if (mine_cols.count(c)) continue;
    // Base has the column, so mine removed it; it comes back only if theirs changed it.
    if (base_cols.count(c) && !changed_column(theirs, tk, base, b_at, c)) continue;
    p.add_columns.push_back(c);
  }
  if (!base.header.empty())
    for (size_t i = 0; i < mine.header.size(); ++i) {
      const auto& c = mine.header[i];
      // Drops only columns theirs removed, and never mine's first, which holds the key.
      if (!base_cols.count(c) || their_cols.count(c) || i == 0) continue;
      if (changed_column(mine, mk, base, b_at, c)) continue;
      p.drop_columns.push_back(c);
    }
  const auto merged = p.columns(mine.header);

  for (size_t i = 0; i < mine.rows.size(); ++i) {
    auto ti = t_at.find(mk[i]);
    auto bi = b_at.find(mk[i]);
    if (ti == t_at.end()) {
      // Theirs deleted this row if base had it: it goes when mine left it alone and stays, counted
      // as kept, when mine edited it. A row base lacks is mine's own and simply stays.
      if (bi != b_at.end()) {
        if (row_unchanged(mine, i, base, bi->second)) {
          p.drop_rows.push_back(i);
          ++p.removed;
        } else {
          ++p.kept;
        }
      }
      continue;
    }
    bool any = false;
    for (const auto& c : merged) {
      // Without a value there is no common version of this cell. A side that lacks the column is
      // read as holding the base text, so it counts as unchanged.
      std::optional<std::string> b;
      if (bi != b_at.end() && base_cols.count(c)) b = cell(base, bi->second, c);
      const std::string m = mine_cols.count(c) ? cell(mine, i, c) : b.value_or("");
      const std::string t = their_cols.count(c) ? cell(theirs, ti->second, c) : b.value_or("");
      std::string result;
      if (b) {
        // The side that changed wins, even by emptying the cell. Base a, mine m, theirs t is a
        // clash, and mine's m stays.
        if (m == *b || t == m) result = t;
        else if (t == *b) result = m;
        else {
          p.clashes.push_back({mk[i].first, mk[i].second, c, *b, m, t});
          result = m;
        }
      } else {
        // With no base text an empty side yields to the other; two different texts clash.
        if (t == m || t.empty()) result = m;
        else if (m.empty()) result = t;
        else {
          p.clashes.push_back({mk[i].first, mk[i].second, c, "", m, t});
          result = m;
        }
      }
      // An added column is empty in mine, so theirs' empty cells there make no edit.
      const std::string current = mine_cols.count(c) ? cell(mine, i, c) : "";
      if (result != current) {
        p.edits.push_back({c, i, result});
        any = true;
      }
    }
    if (any) ++p.changed;
  }

  for (size_t i = 0; i < theirs.rows.size(); ++i) {
    // Mine deleted this row if base has it. An untouched one stays deleted; an edited one returns
    // and counts as both kept and added.
    if (m_at.count(tk[i])) continue;
    auto bi = b_at.find(tk[i]);
    if (bi != b_at.end()) {
      if (row_unchanged(theirs, i, base, bi->second)) continue;
      ++p.kept;
    }
    std::vector<std::string> row;
    row.reserve(merged.size());
    for (const auto& c : merged) row.push_back(cell(theirs, i, c));
    p.add_rows.push_back(std::move(row));
    ++p.added;
  }
  return p;
}

// Edits and dropped rows hold row numbers of mine, so mine must be the table the plan was made
// from. Dropped rows are skipped while copying, which keeps those numbers valid; added rows go
// last.
Table apply(const Table& mine, const merge3::Plan& p) {
  Table out;
  out.header = p.columns(mine.header);
  std::unordered_set<size_t> dropped(p.drop_rows.begin(), p.drop_rows.end());
  std::unordered_map<size_t, std::vector<const merge3::Edit*>> by_row;
  for (const auto& e : p.edits) by_row[e.row].push_back(&e);
  std::vector<std::optional<size_t>> from(out.header.size());
  for (size_t c = 0; c < out.header.size(); ++c) from[c] = col_of(mine.header, out.header[c]);
  for (size_t i = 0; i < mine.rows.size(); ++i) {
    if (dropped.count(i)) continue;
    std::vector<std::string> row(out.header.size());
    for (size_t c = 0; c < row.size(); ++c)
      if (from[c] && *from[c] < mine.rows[i].size()) row[c] = mine.rows[i][*from[c]];
    auto it = by_row.find(i);
    if (it != by_row.end())
      for (const merge3::Edit* e : it->second)
        if (auto c = col_of(out.header, e->column)) row[*c] = e->value;
    out.rows.push_back(std::move(row));
  }
  for (const auto& r : p.add_rows) out.rows.push_back(r);
  return out;
}

}  // namespace reference
